/*
 * Builds a list of display adapters from sysfs and renders it as registry-style text.
 * list_display_adapters collects the cardN entries, sorts them by number, reads each one's PCI
 * IDs, and adds a name from the ID database and a version from the driver's module.
 * query_display_adapter_values runs that over the default paths and passes the result to
 * display_adapter_value_lines. Unreadable files raise no error: depending on which is absent, the
 * card is skipped, the name falls back to IDs or the version stays empty.
 */
#include "platform/posix/sysfs_display_adapters.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/display_adapter_values.h"
#include "platform/posix/pci_id_database.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The first line of a small text file (sysfs attributes, the driver's version file).
std::optional<std::string> read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // An empty file gives nullopt here, whereas a blank first line gives an empty string.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A sysfs ID attribute such as "0x10de".
std::optional<std::uint16_t> read_pci_id(const fs::path& file) {
  const auto text = read_first_line(file);
  if (!text || !text->starts_with("0x")) return std::nullopt;
  std::uint16_t id = 0;
  // from_chars does not accept a "0x" prefix, so parsing starts after it. A bare "0x" and a value
  // above 0xffff are both refused.
  const char* begin = text->data() + 2;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(begin, end, id, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return id;
}

// The card number of "cardN", or nothing for connectors ("card0-HDMI-A-1") and render nodes.
std::optional<unsigned> card_number(const std::string& name) {
  if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
  unsigned number = 0;
  const auto [stop, error] = std::from_chars(name.data() + 4, name.data() + name.size(), number);
  // Parsing must reach the end of the name: "card0-HDMI-A-1" yields 0 but stops at the hyphen.
  if (error != std::errc() || stop != name.data() + name.size()) return std::nullopt;
  return number;
}

// The name of the module behind the device's driver ("nvidia", "amdgpu", "i915").
std::optional<std::string> driver_module(const fs::path& device) {
  std::error_code ignored;
  // A failed read_symlink returns an empty path, so the error code needs no look. When there is no
  // module link, the driver link's own last component serves as the name.
  const fs::path module = fs::read_symlink(device / "driver" / "module", ignored);
  if (!module.empty()) return module.filename().string();
  const fs::path driver = fs::read_symlink(device / "driver", ignored);
  if (!driver.empty()) return driver.filename().string();
  return std::nullopt;
}

std::string module_version(const std::string& module, const DisplayAdapterSources& sources) {
  // The module's own version file comes first. Only "nvidia" has a second source when that file is
  // missing or empty; other modules then get an empty version.
  if (auto version = read_first_line(sources.module_dir / module / "version"); version && !version->empty())
    return *version;
  if (module == "nvidia") {
    if (const auto text = read_first_line(sources.nvidia_version_file)) return nvidia_driver_version(*text);
  }
  return {};
}

std::string adapter_name(std::uint16_t vendor_id, std::uint16_t device_id, const DisplayAdapterSources& sources) {
  PciNames names;
  // If the database cannot be opened, names stays empty and the result is the plain hexadecimal
  // form.
  if (std::ifstream database(sources.pci_ids_file); database) names = lookup_pci_names(database, vendor_id, device_id);
  return pci_display_name(names, vendor_id, device_id);
}

}  // namespace

std::vector<DisplayAdapter> list_display_adapters(const DisplayAdapterSources& sources) {
  std::vector<std::pair<unsigned, fs::path>> cards;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable directory from throwing; the loop just
  // ends with the cards found so far.
  for (fs::directory_iterator it(sources.drm_class_dir, error), end; !error && it != end; it.increment(error)) {
    if (const auto number = card_number(it->path().filename().string())) cards.emplace_back(*number, it->path());
  }
  // Pairs compare by number first, so card2 comes before card10, which sorting by path would
  // reverse.
  std::sort(cards.begin(), cards.end());

  std::vector<DisplayAdapter> adapters;
  for (const auto& [number, card] : cards) {
    const fs::path device = card / "device";
    const auto vendor_id = read_pci_id(device / "vendor");
    const auto device_id = read_pci_id(device / "device");
    if (!vendor_id || !device_id) continue;  // not a PCI device (a virtual or platform display)
    DisplayAdapter adapter{adapter_name(*vendor_id, *device_id, sources), {}};
    if (const auto module = driver_module(device)) adapter.driver_version = module_version(*module, sources);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::string display_adapter_value_lines(const std::vector<DisplayAdapter>& adapters, std::string_view value_name) {
  std::string lines;
  for (const DisplayAdapter& adapter : adapters) {
    const std::string* value = nullptr;
    if (value_name == "DriverDesc") value = &adapter.name;
    if (value_name == "DriverVersion") value = &adapter.driver_version;
    // An unknown value_name leaves value null for each adapter, so the text comes out empty. An
    // adapter without a version adds no line.
    if (value == nullptr || value->empty()) continue;
    lines += fmt::format("    {}    REG_SZ    {}\n", value_name, *value);
  }
  return lines;
}

std::string nvidia_driver_version(std::string_view version_text) {
  std::istringstream words{std::string(version_text)};
  std::string word;
  while (words >> word) {
    const bool digits_and_dots = std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // The dot requirement passes over plain numbers such as "550", and the end checks pass over
    // words such as "12."; "x86_64" already fails on its letters, while "550.54.14" is returned.
    if (digits_and_dots && word.find('.') != std::string::npos && word.front() != '.' && word.back() != '.')
      return word;
  }
  return {};
}

std::optional<std::string> query_display_adapter_values(std::string_view value_name) {
  // The optional holds a string even when no adapter supplies the value; that string is then
  // empty.
  return display_adapter_value_lines(list_display_adapters(DisplayAdapterSources{}), value_name);
}

}  // namespace platform
