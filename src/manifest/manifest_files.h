#pragma once
// The manifest files under app/, compiled in as text (generated from app/ by the build).
#include <string_view>

namespace manifest {

std::string_view app_config_json();        // app/tavelo.conf.json
std::string_view main_capability_json();   // app/capabilities/main.json
std::string_view builtin_permissions_json();  // app/permissions/builtin.json

}  // namespace manifest
