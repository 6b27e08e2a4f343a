/*
 * Makes the building of an application context fail on its own thread and checks, in a child
 * process, that the fatal error text names the cause. A script takes the place of the box process
 * and writes the box's text to standard error, where the death test can match it.
 */
#include "context_thread.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "fatal_error.h"
#include "fatal_error_box.h"

namespace {

assets::EmbeddedAssetTable one_page_table() {
  // Brotli stream of "hi" (quality 11).
  static const std::array<std::uint8_t, 6> blob{0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  static const std::array<assets::EmbeddedAssetStream, 1> streams{{{0, blob.size(), 2}}};
  static const std::array<assets::EmbeddedAssetEntry, 1> entries{{{"/index.html", 0}}};
  assets::EmbeddedAssetData data;
  data.entries = entries;
  data.streams = streams;
  data.blob = blob;
  return assets::EmbeddedAssetTable(data);
}

// A stand-in for the box process that prints the box's text to the standard error stream.
std::string box_text_printer() {
  // The process id keeps test processes running side by side from sharing a script.
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("print-box-" + std::to_string(::getpid()) + ".sh");
  // The second argument is the box's text. The stream is a temporary, so the file is written and
  // closed before it can be run.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$2\" >&2\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script.string();
}

TEST(ContextThreadDeathTest, AContextThatCannotBeBuiltShowsWhatFailed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string printer = box_text_printer();
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        host::install_fatal_error_hook(host::gtk_fatal_error_box(printer));
        host::build_context_on_thread([] {
          auto texts = manifest::compiled_manifest_texts();
          auto config = nlohmann::json::parse(texts.config);
          // A semantic version needs three numbers, so "3.1" fails to parse, and the expected
          // message quotes it.
          config["version"] = "3.1";
          const std::string edited = config.dump();
          texts.config = edited;
          return manifest::generate_app_context(one_page_table(), texts);
        });
      },
      testing::ExitedWithCode(host::kFatalErrorExitCode),
      "panicked at .*called `Result::unwrap\\(\\)` on an `Err` value: .*\"3\\.1\"");
  std::filesystem::remove(printer);
}

}  // namespace
