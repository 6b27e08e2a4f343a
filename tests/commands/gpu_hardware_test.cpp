/*
 * Runs GPU detection on recorded registry tool output and on hand-written lines, from raw text to
 * JSON. registry_string_values extracts the values stored under one name, classify_gpu_hardware
 * chooses an adapter and sets the flags, and gpu_hardware_json writes out the record.
 * query_gpu_hardware joins the first two and receives the registry query as a callback, which lets
 * the tests answer from fixture files without a registry.
 */
#include "commands/gpu_hardware.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using commands::GpuHardwareInfo;

// Binary mode keeps the CRLF line ends of the recorded output. A fixture that cannot be opened
// gives an empty string, not an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TAVELO_COMMANDS_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RegistryStringValues, ReadsTheToolsOutputWithCrlfLinesAndRepeatedAdapters) {
  const std::string output = fixture("reg_driver_desc.txt");
  // Guards the fixture itself: if its line ends had been converted to LF, the test below would
  // pass without trying carriage returns at all.
  ASSERT_NE(output.find("\r\n"), std::string::npos);
  // The second instance of the same model is listed once; the ProviderName line (no value
  // name), the DWORD line (no string marker) and the blank value are ignored.
  EXPECT_EQ(commands::registry_string_values(output, "DriverDesc"),
            (std::vector<std::string>{"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3060 Laptop GPU"}));
}

// A line counts only with the value name and the REG_SZ marker in exactly this case. The value is
// cleaned of white space around it, and a repeat is dropped only if it is equal to the letter. The
// tool's own error text yields an empty list.
TEST(RegistryStringValues, LineRules) {
  struct Case {
    std::string output;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"    DriverDesc    REG_SZ    A    REG_SZ    B\n", {"A"}},  // up to the second marker
      {"    DriverDesc    REG_SZ    Last line without break", {"Last line without break"}},
      {"    driverdesc    REG_SZ    lower-case name\n    DriverDesc    reg_sz    x\n", {}},  // exact case
      {"    DriverDesc    REG_SZ    \xFF" "Card\r\n", {"\xEF\xBF\xBD" "Card"}},  // console code page bytes
      {"    DriverDesc    REG_SZ    \xC2\xA0Padded\xE3\x80\x80\r\n", {"Padded"}},  // Unicode white space
      {"    DriverDesc    REG_SZ    Same\n    DriverDesc    REG_SZ    same\n", {"Same", "same"}},
      {"ERROR: The system was unable to find the specified registry key or value.\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::registry_string_values(c.output, "DriverDesc"), c.expected) << c.output;
}

// The driver version is left empty because the classification cases pass an empty one.
GpuHardwareInfo expected_info(std::string vendor, std::string renderer, bool is_nvidia, bool is_rtx,
                              std::vector<std::string> all) {
  return GpuHardwareInfo{std::move(vendor), std::move(renderer), is_nvidia, is_rtx, "", std::move(all)};
}

// Two decisions are checked apart: which name becomes the renderer, and which flags that name
// earns. In the first case the GeForce card wins although the Intel adapter is listed before it,
// while all_gpus keeps the input order.
TEST(ClassifyGpuHardware, RendererChoiceAndFlags) {
  struct Case {
    std::vector<std::string> names;
    GpuHardwareInfo expected;
  };
  // The RTX flag reaches further than the letters "RTX": GTX 1660 SUPER has it, GTX 1080 does not.
  // The reverse holds too, as the Quadro RTX case shows, because the flag also needs the NVIDIA
  // one. With no names at all the renderer is "Standard GPU".
  const std::vector<Case> cases = {
      {{"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3060 Laptop GPU"},
       expected_info("NVIDIA", "NVIDIA GeForce RTX 3060 Laptop GPU", true, true,
                     {"Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3060 Laptop GPU"})},
      {{"AMD Radeon RX 6800"}, expected_info("Unknown", "AMD Radeon RX 6800", false, false, {"AMD Radeon RX 6800"})},
      {{"NVIDIA GeForce GTX 1660 SUPER"},
       expected_info("NVIDIA", "NVIDIA GeForce GTX 1660 SUPER", true, true, {"NVIDIA GeForce GTX 1660 SUPER"})},
      {{"NVIDIA GeForce GTX 1080"}, expected_info("NVIDIA", "NVIDIA GeForce GTX 1080", true, false, {"NVIDIA GeForce GTX 1080"})},
      {{"NVIDIA RTX 2000 Ada Generation"},
       expected_info("NVIDIA", "NVIDIA RTX 2000 Ada Generation", true, true, {"NVIDIA RTX 2000 Ada Generation"})},
      // Chosen by "rtx"/"quadro", but not NVIDIA by name: no RTX flag either.
      {{"Intel(R) Iris(R) Xe Graphics", "Quadro RTX 4000"},
       expected_info("Unknown", "Quadro RTX 4000", false, false, {"Intel(R) Iris(R) Xe Graphics", "Quadro RTX 4000"})},
      // An unnamed adapter known only by its PCI vendor ID.
      {{"PCI device 0x10de:0x2520"}, expected_info("NVIDIA", "PCI device 0x10de:0x2520", true, false, {"PCI device 0x10de:0x2520"})},
#if !defined(_WIN32)
      // Upper-case Unicode letters are lowered by the full mapping: KELVIN SIGN is k. (Wine's
      // case table, which the Windows build uses under test, lacks this mapping.)
      {{"NVIDIA Blac\xE2\x84\xAAwell"}, expected_info("NVIDIA", "NVIDIA Blac\xE2\x84\xAAwell", true, true, {"NVIDIA Blac\xE2\x84\xAAwell"})},
#endif
      {{}, expected_info("Unknown", "Standard GPU", false, false, {})},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::classify_gpu_hardware(c.names, ""), c.expected) << c.expected.renderer;
}

TEST(QueryGpuHardware, AsksNamesThenVersionsAndTakesTheFirstNonEmptyVersion) {
  std::vector<std::string> asked;
  const GpuHardwareInfo info = commands::query_gpu_hardware([&](std::string_view value_name) -> std::optional<std::string> {
    // Records the order of the queries; the answer below gives the version fixture for any name
    // but DriverDesc, so only this list would reveal a wrong second name.
    asked.emplace_back(value_name);
    return fixture(value_name == "DriverDesc" ? "reg_driver_desc.txt" : "reg_driver_version.txt");
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"DriverDesc", "DriverVersion"}));
  EXPECT_EQ(info.renderer, "NVIDIA GeForce RTX 3060 Laptop GPU");
  EXPECT_EQ(info.driver_version, "31.0.101.2115");  // the first non-empty, whichever adapter it belongs to
}

TEST(QueryGpuHardware, QueriesThatCannotRunGiveTheDefaultRecord) {
  // No value means the query could not run, unlike a query that ran and printed nothing. It ends
  // in a usable record, not in an error.
  const GpuHardwareInfo info = commands::query_gpu_hardware([](std::string_view) { return std::nullopt; });
  EXPECT_EQ(info, expected_info("Unknown", "Standard GPU", false, false, {}));
  // Empty fields are written out, not dropped, so a reader of the JSON finds all keys even on a
  // machine without answers.
  EXPECT_EQ(commands::gpu_hardware_json(info).dump(),
            R"({"vendor":"Unknown","renderer":"Standard GPU","is_nvidia":false,"is_rtx":false,"driver_version":"","all_gpus":[]})");
}

// Compares the dumped text and not parsed values, since only the text shows the order of the keys.
TEST(GpuHardwareJson, KeysInRecordOrder) {
  // Initialised by position, so reordering the fields of the record would break this line or
  // quietly swap values.
  const GpuHardwareInfo info{"NVIDIA", "NVIDIA GeForce RTX 4070", true, true, "32.0.15.6094", {"Intel(R) UHD", "NVIDIA GeForce RTX 4070"}};
  EXPECT_EQ(commands::gpu_hardware_json(info).dump(),
            R"({"vendor":"NVIDIA","renderer":"NVIDIA GeForce RTX 4070","is_nvidia":true,"is_rtx":true,)"
            R"("driver_version":"32.0.15.6094","all_gpus":["Intel(R) UHD","NVIDIA GeForce RTX 4070"]})");
}

}  // namespace
