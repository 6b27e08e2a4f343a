#pragma once
// Values of the scope path variables ($HOME, $VIDEO, $APPDATA, ...) for this user.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace manifest {

// Variable name without "$" -> folder; a known variable without a folder on this system maps
// to nothing (e.g. no XDG videos folder configured).
using PathVariables = std::map<std::string, std::optional<std::string>, std::less<>>;

// The variables for the application `identifier`, from GLib's XDG folders: HOME, DOWNLOAD,
// DOCUMENT, DESKTOP, VIDEO, AUDIO and the application's APPCONFIG, APPDATA, APPLOCALDATA,
// APPCACHE, APPLOG folders (<XDG dir>/<identifier>).
PathVariables user_path_variables(std::string_view identifier);

}  // namespace manifest
