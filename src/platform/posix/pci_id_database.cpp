/*
 * Finds a vendor's and a device's name in one forward pass over a PCI ID list and formats them for
 * display. lookup_pci_names reads top-level lines until the vendor matches, then the single-tab
 * lines below it until the device matches or the next top-level line ends the block. A name that
 * was not found stays unset, and pci_display_name shows hexadecimal IDs in its place.
 */
#include "platform/posix/pci_id_database.h"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

namespace platform {
namespace {

// "hhhh  Name" at the start of `line`: the ID and the name, or nothing.
std::optional<std::pair<std::uint16_t, std::string_view>> parse_id_line(std::string_view line) {
  if (line.size() < 6 || line.substr(4, 2) != "  ") return std::nullopt;
  std::uint16_t id = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + 4, id, 16);
  // from_chars stops at the first character that is not a hex digit, so the end check demands all
  // four: "10dg" parses as 0x10d but stops one short and is refused.
  if (error != std::errc() || end != line.data() + 4) return std::nullopt;
  return std::pair{id, line.substr(6)};
}

}  // namespace

PciNames lookup_pci_names(std::istream& database, std::uint16_t vendor_id, std::uint16_t device_id) {
  PciNames names;
  bool in_vendor = false;
  std::string line;
  while (std::getline(database, line)) {
    std::string_view view = line;
    if (view.ends_with('\r')) view.remove_suffix(1);
    if (view.empty() || view.front() == '#') continue;
    if (view.front() != '\t') {
      if (in_vendor) break;  // the next vendor (or the class section) begins
      const auto vendor = parse_id_line(view);
      if (vendor && vendor->first == vendor_id) {
        names.vendor = std::string(vendor->second);
        in_vendor = true;
      }
      continue;
    }
    if (!in_vendor || view.starts_with("\t\t")) continue;
    const auto device = parse_id_line(view.substr(1));
    if (device && device->first == device_id) {
      names.device = std::string(device->second);
      break;
    }
  }
  return names;
}

std::string pci_display_name(const PciNames& names, std::uint16_t vendor_id, std::uint16_t device_id) {
  if (names.vendor && names.device) return fmt::format("{} {}", *names.vendor, *names.device);
  if (names.vendor) return fmt::format("{} Device {:04x}", *names.vendor, device_id);
  return fmt::format("PCI device 0x{:04x}:0x{:04x}", vendor_id, device_id);
}

}  // namespace platform
