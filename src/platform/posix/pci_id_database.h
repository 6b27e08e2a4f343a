#pragma once
// Names of PCI vendors and devices from the PCI ID database (pci.ids format).
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace platform {

struct PciNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;
};

// Looks the vendor and the device up in a pci.ids stream: vendor lines "vvvv  Name", device
// lines "\tdddd  Name" below their vendor; subsystem lines and the class section are skipped.
PciNames lookup_pci_names(std::istream& database, std::uint16_t vendor_id, std::uint16_t device_id);

// The adapter's display name: "<vendor> <device>", "<vendor> Device dddd", or
// "PCI device 0xvvvv:0xdddd" when the database knows neither.
std::string pci_display_name(const PciNames& names, std::uint16_t vendor_id, std::uint16_t device_id);

}  // namespace platform
