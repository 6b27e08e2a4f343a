/*
 * Connects WebKit's automation signals to the shell. The context's signal announces a session,
 * which is given the browser name and a create-web-view handler; that handler answers with the
 * view from `main_view` rather than making one. The same state pointer travels through both
 * signals.
 */
#include "shell/automation.h"

#include <csignal>

#include "platform/posix/child_program.h"

namespace shell {

namespace {

struct AutomationState {
  std::function<WebKitWebView*()> main_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Asked anew for each request, so the view need not exist when automation is enabled.
  return static_cast<AutomationState*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationBrowserName);
  webkit_automation_session_set_application_info(session, info);
  // The session keeps what it needs of the info, so the local reference is released.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  // A driver that is killed leaves no orphaned host behind.
  platform::end_with_parent(SIGTERM);
  auto* state = new AutomationState{std::move(main_view)};  // lives as long as the process
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state);
}

}  // namespace shell
