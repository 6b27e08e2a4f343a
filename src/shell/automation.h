#pragma once
// WebDriver support (WebKitWebDriver starts the host with --automation): sessions get the main
// window's view, and the host ends when the driver does.
#include <functional>

#include <webkit2/webkit2.h>

namespace shell {

// The `browserName` a WebDriver session asks for.
inline constexpr const char* kAutomationBrowserName = "tavelo-player";

// `main_view` answers the view a session drives.
void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace shell
