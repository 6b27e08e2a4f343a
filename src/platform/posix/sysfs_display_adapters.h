#pragma once
// The display adapters of a Linux system: the DRM cards with a PCI device behind them, named
// from the PCI ID database, with the version of the kernel module that drives them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DisplayAdapterSources {
  std::filesystem::path drm_class_dir = "/sys/class/drm";
  std::filesystem::path module_dir = "/sys/module";
  std::filesystem::path nvidia_version_file = "/proc/driver/nvidia/version";
  std::filesystem::path pci_ids_file = "/usr/share/misc/pci.ids";
};

struct DisplayAdapter {
  std::string name;
  std::string driver_version;  // empty when the module declares none
};

// The adapters in card order (card0, card1, ..., card10).
std::vector<DisplayAdapter> list_display_adapters(const DisplayAdapterSources& sources);

// The value lines for `value_name` ("DriverDesc" or "DriverVersion") of the adapters, in the
// layout of a registry query of the display-adapter class.
std::string display_adapter_value_lines(const std::vector<DisplayAdapter>& adapters, std::string_view value_name);

// The version in the NVIDIA driver's version text ("NVRM version: NVIDIA UNIX x86_64 Kernel
// Module  550.54.14  ..."): the first word made of digits and dots; empty when there is none.
std::string nvidia_driver_version(std::string_view version_text);

}  // namespace platform
