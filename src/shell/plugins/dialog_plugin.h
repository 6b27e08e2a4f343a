#pragma once
// The dialog plug-in's `open`: the native file or folder chooser, shown on the main loop.
#include <functional>

#include <gtk/gtk.h>

#include "shell/plugin.h"

namespace shell {

class DialogPlugin final : public Plugin {
 public:
  // `parent` answers the window the chooser belongs to (window `main`), or nullptr.
  explicit DialogPlugin(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::string_view name() const override { return "dialog"; }
  bool invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
              Responder& respond) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace shell
