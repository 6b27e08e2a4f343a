#pragma once
// The web context and web views of the shell, prepared for the page: schemes registered as
// secure and CORS-enabled, video-friendly settings, the shell's global object and user-agent mark.
#include <string>

#include <webkit2/webkit2.h>

#include "shell/shell_context.h"

namespace shell {

// The one web context of the process. With `automation`, WebDriver sessions are accepted.
WebKitWebContext* create_web_context(bool automation, const std::string& data_directory);

// A web view for window `config`, not yet loading: settings, autoplay policy, background colour,
// the user script that defines the shell's global object, the user-agent mark.
WebKitWebView* create_web_view(WebKitWebContext* context, const WindowConfig& config, const std::string& version,
                               bool automation);

// The page URL a window configuration names: "index.html" -> "tavelo://localhost/", other
// assets "x.html" -> "tavelo://localhost/x.html".
std::string window_start_url(const WindowConfig& config);

// The user script and the user-agent suffix, exposed for tests of the contract's texts.
std::string shell_global_script(const std::string& version);
std::string user_agent_mark(const std::string& version);

}  // namespace shell
