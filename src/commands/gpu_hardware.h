#pragma once
// The graphics-adapter record: adapter names and driver version from the display-adapter device
// class, condensed into the vendor, the chosen renderer and two class flags.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace commands {

struct GpuHardwareInfo {
  std::string vendor;
  std::string renderer;
  bool is_nvidia = false;
  bool is_rtx = false;
  std::string driver_version;
  std::vector<std::string> all_gpus;

  bool operator==(const GpuHardwareInfo&) const = default;
};

// The registry key of the display-adapter device class.
inline constexpr std::string_view DISPLAY_ADAPTER_CLASS_KEY =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
inline constexpr std::string_view ADAPTER_NAME_VALUE = "DriverDesc";
inline constexpr std::string_view DRIVER_VERSION_VALUE = "DriverVersion";

// The string values named `value_name` in the output of a registry query, in output order,
// trimmed, without empty ones and without repeats. `output` is the tool's raw output; ill-formed
// UTF-8 in it becomes U+FFFD.
std::vector<std::string> registry_string_values(std::string_view output, std::string_view value_name);

// The record for the adapter names (in the order first seen) and the driver version.
GpuHardwareInfo classify_gpu_hardware(std::vector<std::string> adapter_names, std::string driver_version);

// Runs the display-adapter class query for one value name; the raw output, or nothing when the
// query could not be run or its output not collected.
using DisplayAdapterQuery = std::function<std::optional<std::string>(std::string_view value_name)>;

// Asks for the adapter names, then for the driver versions, and condenses both. Never fails: a
// query that cannot run leaves its part empty.
GpuHardwareInfo query_gpu_hardware(const DisplayAdapterQuery& query);

// The record as the JSON object the page receives, keys in the record's order.
nlohmann::ordered_json gpu_hardware_json(const GpuHardwareInfo& info);

}  // namespace commands
