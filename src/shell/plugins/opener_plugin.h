#pragma once
// The opener plug-in's `open_url`: hands a link allowed by the opener scope to the system.
#include "shell/plugin.h"

namespace shell {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  bool invoke(std::string_view command, const nlohmann::json& args, const ShellPolicy& policy,
              Responder& respond) override;
};

}  // namespace shell
