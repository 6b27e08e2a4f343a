#pragma once
// Our desktop web-view shell on WebKitGTK: the builder collects managed state, plug-ins, the
// command handler and the set-up hook; the application opens the configured windows and runs
// the GTK main loop.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "app_state.h"
#include "shell/command_router.h"
#include "shell/plugin.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/plugins/resource_table.h"
#include "shell/shell_context.h"

namespace shell {

class ShellApplication;

// What a plug-in may ask of the shell when it is created.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual std::shared_ptr<ResourceTable> resources() = 0;
  // The window of the given label, nullptr when there is none (yet).
  virtual GtkWindow* window(std::string_view label) = 0;
};

using PluginInit = std::function<std::unique_ptr<Plugin>(PluginHost&)>;
PluginInit opener_plugin();
PluginInit dialog_plugin();
PluginInit fs_plugin(FsPlugin::RemovedHook removed = {});

struct ShellOptions {
  // Accept a WebDriver session (WebKitWebDriver starts the host with --automation).
  bool automation = false;
  // Where WebKit loads our web-process extension (the page channel) from; "" for none.
  std::string web_extension_folder;
};

using SetupHook = std::function<void(ShellApplication&)>;

class ShellBuilder {
 public:
  ShellBuilder();

  template <class T>
  ShellBuilder& manage(std::shared_ptr<T> value) {
    state_->manage<T>(std::move(value));
    return *this;
  }
  ShellBuilder& plugin(PluginInit init);
  ShellBuilder& invoke_handler(CommandHandler handler);
  ShellBuilder& setup(SetupHook hook);

  // Initialises GTK and the web context; throws std::runtime_error when that fails.
  std::unique_ptr<ShellApplication> build(ShellContext context, ShellOptions options);

 private:
  std::shared_ptr<AppState> state_;
  std::vector<PluginInit> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
};

class ShellApplication {
 public:
  virtual ~ShellApplication() = default;
  // Opens the configured windows, runs the set-up hook once, then the main loop; answers the
  // exit code (0 once every window is closed).
  virtual int run() = 0;

  // For the set-up hook: the window that holds the web view of this label, nullptr when none.
  virtual GtkWindow* window_of_webview(std::string_view label) = 0;
  // The labels of the web views the window of this label holds.
  virtual std::vector<std::string> webview_labels_of_window(std::string_view window_label) = 0;
  // From any thread: every view's web process closes the files it was handed for range reads,
  // before any answer posted after this call reaches it.
  virtual void revoke_page_readers() = 0;
  virtual const std::optional<IconImage>& default_window_icon() const = 0;
};

}  // namespace shell
