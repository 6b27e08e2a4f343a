#pragma once
// The dialog plug-in's `open`: the native file or folder chooser, shown on the main loop.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/plugin.h"

namespace shell {

// The answer of a closed chooser: null when cancelled, else the chosen path (or with `multiple`
// the list of them). A path that is not valid UTF-8 is left out with a logged warning; when that
// leaves a single choice empty the answer is an error naming it, so that it is not taken for a cancel.
BridgeAnswer chosen_paths_answer(bool accepted, const std::vector<std::string>& paths, bool multiple);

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
