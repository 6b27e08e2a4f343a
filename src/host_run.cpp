#include "host_run.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <glib.h>

#include "assets/embedded_page_assets.h"
#include "automation_fault.h"
#include "commands/native_command.h"
#include "commands/path_deny_rule.h"
#include "browser_environment.h"
#include "context_thread.h"
#include "fatal_error.h"
#include "fatal_error_box.h"
#include "manifest/app_context.h"
#include "manifest/app_icons.h"
#include "media_engine/mmap_cache.h"
#include "media_engine/seek_pipeline.h"
#include "platform/environment.h"
#include "shell/shell_application.h"
#include "shell_context_from_manifest.h"
#include "window_icon.h"

namespace host {

void run(const HostOptions& options, const std::string& web_extension_folder) {
  apply_browser_environment(platform::nvidia_gl_driver_present());

  // One cache manager for the process; the seek pipeline holds a second reference to it.
  auto cache_manager = std::make_shared<media_engine::MmapCacheManager>();
  auto seek_pipeline = std::make_shared<media_engine::SeekPipelineManager>(cache_manager);

  shell::ShellBuilder builder;
  builder.manage(cache_manager)
      .manage(seek_pipeline)
      .plugin(shell::opener_plugin())
      .plugin(shell::dialog_plugin())
      // A removed file leaves the cache, or its mapping would keep the disk space taken.
      .plugin(shell::fs_plugin([cache_manager](const std::string& path) { cache_manager->evict_path(path); }))
      .invoke_handler(commands::handle_native_command)
      .setup([](shell::ShellApplication& app) { setup_main_window_icon(app, manifest::window_icon_png()); });

  const assets::EmbeddedAssetTable table = assets::embedded_page_assets();
  std::optional<manifest::AppContext> context = build_context_on_thread([&] {
    std::optional<manifest::AppContext> slot;
    manifest::build_app_context(table, slot);
    return std::move(*slot);
  });

  // The path commands refuse what the file-system scope denies, as the fs plug-in does.
  builder.manage(std::make_shared<commands::PathDenyRule>(commands::path_deny_rule_from_scope(context->permissions.fs_scope())));

  std::unique_ptr<shell::ShellApplication> app;
  try {
    app = builder.build(shell_context_from_manifest(std::move(*context)), shell::ShellOptions{options.automation, web_extension_folder});
  } catch (const std::exception& error) {
    fatal(fmt::format("error while building the application: {}", error.what()));
  }

  // Files the web process was handed for range reads go when the cache drops its own.
  cache_manager->set_drop_listener([shell = app.get()] { shell->revoke_page_readers(); });

  g_idle_add_once([](gpointer) { fatal_error_box_main_loop_started(); }, nullptr);
  schedule_automation_fault(options);
  std::exit(app->run());
}

}  // namespace host
