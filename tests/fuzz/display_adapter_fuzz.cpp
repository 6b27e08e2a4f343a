// The graphics-adapter query's parsers of system output: a registry query's text (the value
// lines of the display-adapter class), the PCI ID database, the NVIDIA driver's version text, and
// the record built from them as the page receives it (JSON that must serialise).
#include <sstream>
#include <string>

#include "commands/gpu_hardware.h"
#include "fuzz/fuzz_input.h"
#include "platform/posix/pci_id_database.h"
#include "platform/posix/sysfs_display_adapters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput params(data, size);
  const uint16_t vendor = params.u16();
  const uint16_t device = params.u16();
  const std::string_view text = params.text();

  auto names = commands::registry_string_values(text, commands::ADAPTER_NAME_VALUE);
  const auto versions = commands::registry_string_values(text, commands::DRIVER_VERSION_VALUE);
  for (const auto& name : names) FUZZ_CHECK(!name.empty());
  const auto info = commands::classify_gpu_hardware(std::move(names), versions.empty() ? "" : versions.front());
  commands::gpu_hardware_json(info).dump();

  std::istringstream database{std::string(text)};
  const auto pci = platform::lookup_pci_names(database, vendor, device);
  FUZZ_CHECK(!platform::pci_display_name(pci, vendor, device).empty());
  const std::string version = platform::nvidia_driver_version(text);
  FUZZ_CHECK(version.empty() || (version.front() != '.' && version.back() != '.'));
  return 0;
}
