/*
 * Checks how display adapters are listed from a sysfs tree, how PCI IDs become names, and how a
 * driver version is found in NVIDIA's text. The listing tests build a throwaway tree of
 * directories and symlinks, hand its paths over in the sources struct and compare the names and
 * versions that come back. The other two tests call the parsing functions directly. Cards, extra
 * entries and version files have to be written before the listing call that is meant to see them.
 */
#include "platform/posix/sysfs_display_adapters.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "media_engine/temp_dir.h"
#include "platform/posix/pci_id_database.h"

namespace {

namespace fs = std::filesystem;
using platform::DisplayAdapter;

// The parent directories come first because an ofstream does not create them. The stream is a
// temporary, so the text is flushed and the file closed by the end of the statement, before any
// code under test reads it.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A miniature /sys and /proc: DRM cards with their PCI devices, drivers and modules.
class FakeSystem {
 public:
  // Only the DRM directory is created up front; a version file exists only if a test writes it.
  // The name database comes from the fixtures, so the expected names depend on that file.
  FakeSystem() {
    sources_.drm_class_dir = dir_.path("sys/class/drm");
    sources_.module_dir = dir_.path("sys/module");
    sources_.nvidia_version_file = dir_.path("proc/driver/nvidia/version");
    sources_.pci_ids_file = std::string(TAVELO_COMMANDS_FIXTURES) + "/pci.ids";
    fs::create_directories(sources_.drm_class_dir);
  }

  // A card whose device has PCI IDs and is driven by `module`.
  void add_pci_card(const std::string& card, const std::string& pci_slot, const std::string& vendor,
                    const std::string& device, const std::string& module) {
    const fs::path pci = dir_.path("sys/devices/pci0000:00/" + pci_slot);
    write_file(pci / "vendor", vendor + "\n");
    write_file(pci / "device", device + "\n");
    const fs::path driver = dir_.path("sys/bus/pci/drivers/" + module);
    fs::create_directories(driver);
    fs::create_directories(sources_.module_dir / module);
    // Two cards may share a driver, and creating a symlink that already exists throws.
    if (!fs::exists(driver / "module")) fs::create_directory_symlink(sources_.module_dir / module, driver / "module");
    // Completes the chain of links: for card1 with nvidia, card1/device/driver/module ends in
    // sys/module/nvidia. Each card needs its own slot, or this link would already exist.
    fs::create_directory_symlink(driver, pci / "driver");
    fs::create_directories(sources_.drm_class_dir / card);
    fs::create_directory_symlink(pci, sources_.drm_class_dir / card / "device");
  }

  void add_plain_entry(const std::string& name) { fs::create_directories(sources_.drm_class_dir / name); }
  void set_module_version(const std::string& module, const std::string& version) {
    write_file(sources_.module_dir / module / "version", version + "\n");
  }
  void set_nvidia_version_text(const std::string& text) { write_file(sources_.nvidia_version_file, text); }

  platform::DisplayAdapterSources& sources() { return sources_; }

 private:
  TempDir dir_;
  platform::DisplayAdapterSources sources_;
};

TEST(SysfsDisplayAdapters, ListsPciCardsInCardOrderWithNamesAndModuleVersions) {
  FakeSystem system;
  // Created as 10, 1, 0 but expected as 0, 1, 10, so the result must not depend on creation order.
  system.add_pci_card("card10", "0000:03:00.0", "0x1234", "0x1111", "bochs-drm");
  system.add_pci_card("card1", "0000:01:00.0", "0x10de", "0x2520", "nvidia");
  system.add_pci_card("card0", "0000:00:02.0", "0x8086", "0x3e9b", "i915");
  system.add_plain_entry("card0-eDP-1");  // a connector, not a card
  system.add_plain_entry("renderD128");
  system.add_plain_entry("card2");  // no PCI device behind it
  system.set_module_version("bochs-drm", "1.0");
  system.set_nvidia_version_text(
      "NVRM version: NVIDIA UNIX x86_64 Kernel Module  550.54.14  Thu Feb 22 01:44:30 UTC 2024\n"
      "GCC version:  gcc version 12.2.0 (Debian 12.2.0-14)\n");

  const std::vector<DisplayAdapter> adapters = platform::list_display_adapters(system.sources());
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630]");
  EXPECT_EQ(adapters[0].driver_version, "");  // the in-tree module declares no version
  EXPECT_EQ(adapters[1].name, "NVIDIA Corporation GA106M [GeForce RTX 3060 Mobile / Max-Q]");
  EXPECT_EQ(adapters[1].driver_version, "550.54.14");  // from the NVIDIA driver's own version file
  EXPECT_EQ(adapters[2].name, "Technical Corp. Device 1111");
  EXPECT_EQ(adapters[2].driver_version, "1.0");

  // Three adapters give two lines, because the Intel one has an empty version and is left out.
  EXPECT_EQ(platform::display_adapter_value_lines(adapters, "DriverVersion"),
            "    DriverVersion    REG_SZ    550.54.14\n    DriverVersion    REG_SZ    1.0\n");
  // 34 characters cover 4 spaces, the 10 of DriverDesc, 4 spaces, the 6 of REG_SZ, 4 spaces and
  // the 6 of "Intel " with its space.
  EXPECT_EQ(platform::display_adapter_value_lines(adapters, "DriverDesc").substr(0, 34), "    DriverDesc    REG_SZ    Intel ");
  EXPECT_EQ(platform::display_adapter_value_lines(adapters, "ProviderName"), "");
}

TEST(SysfsDisplayAdapters, NoDrmClassOrNoDatabase) {
  FakeSystem system;
  system.add_pci_card("card0", "0000:01:00.0", "0x10de", "0x2520", "nouveau");
  system.sources().pci_ids_file = "no-such-pci.ids";
  const auto adapters = platform::list_display_adapters(system.sources());
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].name, "PCI device 0x10de:0x2520");

  // A missing directory gives an empty list, not an exception.
  system.sources().drm_class_dir = "no-such-drm-class";
  EXPECT_TRUE(platform::list_display_adapters(system.sources()).empty());
}

TEST(PciIdDatabase, Lookups) {
  struct Case {
    std::uint16_t vendor, device;
    std::string expected;
  };
  // Three outcomes: both names known, only the vendor known (the device shown as four hex digits,
  // so 0 becomes 0000), or neither, which shows both raw IDs.
  const std::vector<Case> cases = {
      {0x10de, 0x1c82, "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]"},
      {0x10de, 0x1028, "NVIDIA Corporation Device 1028"},  // a subsystem line's ID is no device
      {0x8086, 0x0000, "Intel Corporation Device 0000"},
      {0x0003, 0x0000, "PCI device 0x0003:0x0000"},  // class "C 03" is no vendor
      {0xabcd, 0x0001, "PCI device 0xabcd:0x0001"},
  };
  for (const Case& c : cases) {
    // A fresh stream starts each lookup at the top of the file, wherever the previous one stopped.
    std::ifstream database(std::string(TAVELO_COMMANDS_FIXTURES) + "/pci.ids");
    const auto names = platform::lookup_pci_names(database, c.vendor, c.device);
    EXPECT_EQ(platform::pci_display_name(names, c.vendor, c.device), c.expected);
  }
}

TEST(NvidiaDriverVersion, FindsTheVersionWord) {
  // The version cannot be found by its position: here it follows "Module", while in the next text
  // "for x86_64" stands between them. The digits in x86_64 must not be mistaken for it either.
  EXPECT_EQ(platform::nvidia_driver_version("NVRM version: NVIDIA UNIX x86_64 Kernel Module  535.183.01  Sun May 12"), "535.183.01");
  EXPECT_EQ(platform::nvidia_driver_version("NVRM version: NVIDIA UNIX Open Kernel Module for x86_64  560.35.03  Release Build"),
            "560.35.03");
  EXPECT_EQ(platform::nvidia_driver_version("NVRM version: unknown"), "");
}

}  // namespace
