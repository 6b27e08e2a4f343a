/*
 * Builds a record of the graphics hardware from the text of two registry queries, one for adapter
 * names and one for the driver version. The values are cut out of the printed lines, one adapter
 * is chosen, and the vendor flags are derived from its name alone. The query is passed in by the
 * caller, so parsing does not depend on where the text comes from. A query without output is no
 * error: the name falls back to a standard text and the version stays empty.
 */
#include "commands/gpu_hardware.h"

#include <algorithm>
#include <array>
#include <utility>

#include "commands/utf8_lossy.h"
#include "platform/text_case.h"
#include "text/unicode_white_space.h"

namespace commands {
namespace {

constexpr std::string_view string_type_marker = "REG_SZ";

// The keywords in these lists must be lower case, because they are searched for in lowered text.
constexpr std::array<std::string_view, 4> renderer_choice_keywords = {"nvidia", "geforce", "rtx", "quadro"};
constexpr std::array<std::string_view, 3> nvidia_keywords = {"nvidia", "geforce", "0x10de"};
constexpr std::array<std::string_view, 8> rtx_keywords = {"rtx",       "titan",    "turing",   "ampere",
                                                          "ada",       "blackwell", "gtx 1650", "gtx 1660"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [text](std::string_view keyword) { return text.find(keyword) != std::string_view::npos; });
}

// The text of a value line after the first type marker, up to the next marker or the end.
std::string_view value_after_type_marker(std::string_view line) {
  // The line must contain the marker, which the caller checks; with npos the sum below would wrap
  // and cut at a wrong place.
  const std::size_t marker = line.find(string_type_marker);
  std::string_view rest = line.substr(marker + string_type_marker.size());
  return rest.substr(0, rest.find(string_type_marker));
}

}  // namespace

std::vector<std::string> registry_string_values(std::string_view output, std::string_view value_name) {
  const std::string text = decode_utf8_lossy(output);
  std::vector<std::string> values;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    // After a last line without a newline the rest becomes empty, which ends the loop.
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    if (line_end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Both texts may stand anywhere in the line; key headings and blank lines are skipped this
    // way.
    if (line.find(value_name) == std::string_view::npos || line.find(string_type_marker) == std::string_view::npos)
      continue;
    const std::string_view value = text::trim_unicode_white_space(value_after_type_marker(line));
    // Drops repeats but keeps the order of first appearance, on which the fallback to the first
    // adapter and the choice of the first version rely.
    if (value.empty() || std::find(values.begin(), values.end(), value) != values.end()) continue;
    values.emplace_back(value);
  }
  return values;
}

GpuHardwareInfo classify_gpu_hardware(std::vector<std::string> adapter_names, std::string driver_version) {
  GpuHardwareInfo info;
  if (adapter_names.empty()) {
    info.renderer = "Standard GPU";
  } else {
    // The first name with a keyword wins over earlier ones: of "Intel UHD" and "NVIDIA GeForce RTX
    // 3060" the second is chosen. Without a match the first adapter is taken.
    const auto chosen = std::find_if(adapter_names.begin(), adapter_names.end(), [](const std::string& name) {
      return contains_any(platform::lower_case_text(name), renderer_choice_keywords);
    });
    info.renderer = chosen != adapter_names.end() ? *chosen : adapter_names.front();
  }
  const std::string renderer_lower = platform::lower_case_text(info.renderer);
  info.is_nvidia = contains_any(renderer_lower, nvidia_keywords);
  // The keywords are plain substrings that other vendors' names could contain, so the NVIDIA test
  // comes first. "NVIDIA GeForce GTX 1650" sets the flag through its own keyword, while "NVIDIA
  // GeForce GTX 1080" does not.
  info.is_rtx = info.is_nvidia && contains_any(renderer_lower, rtx_keywords);
  info.vendor = info.is_nvidia ? "NVIDIA" : "Unknown";
  info.driver_version = std::move(driver_version);
  // Moved only now, because the chosen iterator above points into this vector.
  info.all_gpus = std::move(adapter_names);
  return info;
}

GpuHardwareInfo query_gpu_hardware(const DisplayAdapterQuery& query) {
  std::vector<std::string> names;
  if (const auto output = query(ADAPTER_NAME_VALUE)) names = registry_string_values(*output, ADAPTER_NAME_VALUE);
  std::string version;
  if (const auto output = query(DRIVER_VERSION_VALUE)) {
    auto versions = registry_string_values(*output, DRIVER_VERSION_VALUE);
    if (!versions.empty()) version = std::move(versions.front());
  }
  return classify_gpu_hardware(std::move(names), std::move(version));
}

nlohmann::ordered_json gpu_hardware_json(const GpuHardwareInfo& info) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  // The order of these assignments is the order of the keys in the answer.
  record["vendor"] = info.vendor;
  record["renderer"] = info.renderer;
  record["is_nvidia"] = info.is_nvidia;
  record["is_rtx"] = info.is_rtx;
  record["driver_version"] = info.driver_version;
  record["all_gpus"] = info.all_gpus;
  return record;
}

}  // namespace commands
