#include "shell/shell_application.h"

#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/asset_scheme.h"
#include "shell/automation.h"
#include "shell/command_socket.h"
#include "shell/command_thread.h"
#include "shell/ipc_scheme.h"
#include "shell/navigation_policy.h"
#include "shell/page_channel.h"
#include "shell/page_scheme.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/plugins/opener_plugin.h"
#include "shell/web_view_setup.h"

namespace shell {

PluginInit opener_plugin() {
  return [](PluginHost&) { return std::make_unique<OpenerPlugin>(); };
}

PluginInit dialog_plugin() {
  return [](PluginHost& host) {
    return std::make_unique<DialogPlugin>([&host] { return host.window("main"); });
  };
}

PluginInit fs_plugin(FsPlugin::RemovedHook removed) {
  return [removed = std::move(removed)](PluginHost& host) { return std::make_unique<FsPlugin>(host.resources(), removed); };
}

namespace {

// How long a closing window waits for its page's unload handlers before it goes anyway.
constexpr guint kCloseWaitMs = 3000;

struct Window {
  WindowConfig config;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  guint close_timeout = 0;  // the bounded wait of a close in progress
};

// A close button or the window manager asks the window to close: the page first runs its
// `beforeunload` handlers (where it writes what it has queued), and the view's "close" signal
// then destroys the window. A page that does not answer within kCloseWaitMs is closed anyway.
gboolean ask_page_to_close(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<Window*>(data);
  if (entry->close_timeout == 0) {
    entry->close_timeout = g_timeout_add(kCloseWaitMs, +[](gpointer data) -> gboolean {
      auto* entry = static_cast<Window*>(data);
      entry->close_timeout = 0;
      gtk_widget_destroy(GTK_WIDGET(entry->window));
      return G_SOURCE_REMOVE;
    }, entry);
    webkit_web_view_try_close(entry->view);
  }
  return TRUE;  // not yet: the view's "close" signal destroys the window
}

class GtkShellApplication final : public ShellApplication, public PluginHost {
 public:
  GtkShellApplication(ShellContext context, ShellOptions options, std::shared_ptr<AppState> state,
                      const std::vector<PluginInit>& plugins, CommandHandler handler, SetupHook setup)
      : context_(std::move(context)), options_(options), setup_(std::move(setup)), resources_(std::make_shared<ResourceTable>()) {
    std::vector<std::unique_ptr<Plugin>> created;
    for (const PluginInit& init : plugins) created.push_back(init(*this));
    created.push_back(std::make_unique<ResourcesPlugin>(resources_));
    router_ = std::make_unique<CommandRouter>(context_.policy, std::move(handler), std::move(created), std::move(state));

    web_context_ = create_web_context(options_.automation, context_.web_data_directory);
    use_web_extension_folder(web_context_, options_.web_extension_folder);
    register_page_scheme(web_context_, &context_.assets);
    sockets_ = std::make_unique<CommandSockets>(&commands_, router_.get());
    ipc_ = IpcScheme{router_.get(), &commands_, sockets_.get(), [this](WebKitWebView* view) { return label_of(view); }};
    register_ipc_scheme(web_context_, &ipc_);
    asset_ = AssetScheme{std::make_shared<const AssetFiles>(AssetFiles{context_.policy.asset_path_allowed}),
                         [this](WebKitWebView* view) { return label_of(view); }};
    register_asset_scheme(web_context_, &asset_);
    if (options_.automation) {
      enable_automation(web_context_, [this]() -> WebKitWebView* {
        auto it = windows_.find("main");
        return it == windows_.end() ? nullptr : it->second.view;
      });
    }
  }

  int run() override {
    for (const WindowConfig& config : context_.windows) open_window(config);
    if (setup_) setup_(*this);
    if (open_windows_ == 0) return 0;
    gtk_main();
    return 0;
  }

  GtkWindow* window_of_webview(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.window;
  }

  std::vector<std::string> webview_labels_of_window(std::string_view window_label) override {
    // Each window holds one web view, labelled like the window.
    if (windows_.count(std::string(window_label)) == 0) return {};
    return {std::string(window_label)};
  }

  const std::optional<IconImage>& default_window_icon() const override { return context_.default_window_icon; }

  std::shared_ptr<ResourceTable> resources() override { return resources_; }

  GtkWindow* window(std::string_view label) override { return window_of_webview(label); }

  // Sent at once on every command socket, before the answer of the command that called it on the
  // same socket; for answers that go as user messages, posted like every command answer
  // (g_main_context_invoke), so it reaches the main loop, and the web process, before that answer.
  void revoke_page_readers() override {
    sockets_->revoke_readers();
    g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
      for (const auto& [label, window] : static_cast<GtkShellApplication*>(data)->windows_) {
        if (window.view != nullptr) shell::revoke_page_readers(window.view);
      }
      return G_SOURCE_REMOVE;
    }, this);
  }

 private:
  std::optional<std::string> label_of(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_) {
      if (window.view == view) return label;
    }
    return std::nullopt;
  }

  void open_window(const WindowConfig& config) {
    Window& entry = windows_[config.label];
    entry.config = config;
    entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(entry.window, config.title.c_str());
    gtk_window_set_default_size(entry.window, config.width, config.height);
    if (config.min_width || config.min_height) {
      GdkGeometry hints{};
      hints.min_width = config.min_width.value_or(0);
      hints.min_height = config.min_height.value_or(0);
      gtk_window_set_geometry_hints(entry.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    entry.view = create_web_view(web_context_, config, context_.version, options_.automation);
    install_navigation_policy(entry.view, &context_.policy);
    connect_page_channel(entry.view, &ipc_);
    g_signal_connect(entry.view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Window*>(data)->view = nullptr; }),
                     &entry);
    // A web process that crashed or was killed leaves a blank view: the page is loaded again in a
    // new one (its calls in flight are lost; the page reloads its state as at start).
    g_signal_connect(entry.view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                       if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
    // A session that ends closes the view; the window goes with it.
    g_signal_connect_swapped(entry.view, "close", G_CALLBACK(gtk_widget_destroy), entry.window);
    g_signal_connect(entry.window, "delete-event", G_CALLBACK(ask_page_to_close), &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* entry = static_cast<Window*>(data);
                       if (entry->close_timeout != 0) g_source_remove(entry->close_timeout);
                       entry->close_timeout = 0;
                     }),
                     &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* self = static_cast<GtkShellApplication*>(data);
                       if (--self->open_windows_ == 0) gtk_main_quit();
                     }),
                     this);
    ++open_windows_;
    webkit_web_view_load_uri(entry.view, window_start_url(config).c_str());
    gtk_widget_show_all(GTK_WIDGET(entry.window));
  }

  ShellContext context_;
  ShellOptions options_;
  SetupHook setup_;
  std::shared_ptr<ResourceTable> resources_;
  std::unique_ptr<CommandRouter> router_;
  // The sockets' registry outlives the command thread, which revokes readers through it.
  std::unique_ptr<CommandSockets> sockets_;
  CommandThread commands_;
  IpcScheme ipc_{};
  AssetScheme asset_{};
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, Window> windows_;
  int open_windows_ = 0;
};

}  // namespace

ShellBuilder::ShellBuilder() : state_(std::make_shared<AppState>()) {}

ShellBuilder& ShellBuilder::plugin(PluginInit init) {
  plugins_.push_back(std::move(init));
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::unique_ptr<ShellApplication> ShellBuilder::build(ShellContext context, ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display (GTK failed to start)");
  if (!context.assets.get || !context.assets.mime_type) throw std::runtime_error("the context has no page assets");
  return std::make_unique<GtkShellApplication>(std::move(context), options, state_, plugins_, std::move(handler_),
                                               std::move(setup_));
}

}  // namespace shell
