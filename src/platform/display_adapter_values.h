#pragma once
// The display adapters' string values, in the form of a registry query of the display-adapter
// device class: one line "    <value name>    REG_SZ    <text>" per adapter that has the value.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Values named "DriverDesc" (adapter names) or "DriverVersion" (driver versions), one adapter
// after another. Nothing when the system cannot be asked; an empty text when no adapter has it.
std::optional<std::string> query_display_adapter_values(std::string_view value_name);

}  // namespace platform
