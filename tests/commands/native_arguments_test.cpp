/*
 * Reads typed values out of JSON command arguments and checks either the value or the text of the
 * complaint. A reader is built from the parsed arguments and a command name, then asked for a key
 * as an unsigned integer, an optional one or a string. A failure comes back as a message with the
 * key, the command and the reason.
 */
#include "commands/native_arguments.h"

#include <gtest/gtest.h>

namespace {

using commands::ArgumentReader;
using nlohmann::json;


TEST(ArgumentReader, UnsignedSixtyFourBitIntegers) {
  struct Case {
    std::string args;
    std::optional<std::uint64_t> value;  // nothing: an error naming the key
    std::string complaint;
  };
  // 18446744073709551615 is the largest 64-bit value. One more no longer fits, so the JSON parser
  // turns it into a floating-point number and the complaint shows it rounded. Whole numbers
  // written as 2.0 or 1e3 are refused as well: the notation decides, not the value.
  const std::vector<Case> cases = {
      {R"({"offset": 0})", 0, ""},
      {R"({"offset": 18446744073709551615})", 18446744073709551615ull, ""},
      {R"({"offset": 18446744073709551616})", std::nullopt, "invalid type: floating point `1.8446744073709552e+19`"},
      {R"({"offset": 1.5})", std::nullopt, "invalid type: floating point `1.5`, expected an unsigned 64-bit integer"},
      {R"({"offset": 2.0})", std::nullopt, "floating point"},
      {R"({"offset": 1e3})", std::nullopt, "floating point"},
      {R"({"offset": -1})", std::nullopt, "invalid type: integer `-1`, expected an unsigned 64-bit integer"},
      {R"({"offset": "3"})", std::nullopt, R"(invalid type: string "3")"},
      {R"({"offset": null})", std::nullopt, "invalid type: null"},
      {R"({"offset": true})", std::nullopt, "invalid type: boolean `true`"},
      {R"({"offset": [1]})", std::nullopt, "invalid type: array"},
      {R"({"length": 4})", std::nullopt, "missing required key `offset`"},
      {R"([1, 2])", std::nullopt, "the arguments are array, expected a JSON object"},
  };
  for (const Case& c : cases) {
    const json args = json::parse(c.args);
    const auto decoded = ArgumentReader(args, "read_file_range_native").unsigned_64("offset");
    if (c.value) {
      EXPECT_EQ(decoded, *c.value) << c.args;
      continue;
    }
    ASSERT_FALSE(decoded) << c.args;
    // The prefix is the same for all failures, even when the arguments are not an object and hold
    // no keys.
    EXPECT_TRUE(decoded.error().starts_with("invalid argument `offset` for command `read_file_range_native`: "))
        << decoded.error();
    EXPECT_NE(decoded.error().find(c.complaint), std::string::npos) << decoded.error();
  }
}

TEST(ArgumentReader, OptionalEpochIsAbsentNullOrUnsigned) {
  const auto epoch_of = [](const char* text) {
    const json args = json::parse(text);
    return ArgumentReader(args, "prefetch_media_region").optional_unsigned_64("epoch");
  };
  // Two layers: the outer one says whether decoding worked, the inner one whether a number was
  // given. value() throws on an error, so these lines also prove that absent and null are
  // accepted.
  EXPECT_EQ(epoch_of(R"({"path": "a"})").value(), std::nullopt);
  EXPECT_EQ(epoch_of(R"({"epoch": null})").value(), std::nullopt);
  EXPECT_EQ(epoch_of(R"({"epoch": 3})").value(), std::optional<std::uint64_t>(3));
  const auto as_string = epoch_of(R"({"epoch": "3"})");
  ASSERT_FALSE(as_string);
  EXPECT_EQ(as_string.error(),
            R"(invalid argument `epoch` for command `prefetch_media_region`: invalid type: string "3", expected an unsigned 64-bit integer or null)");
  EXPECT_FALSE(epoch_of(R"({"epoch": -2})"));
  // A null in place of the whole argument object is an error, unlike a null under the key.
  EXPECT_FALSE(epoch_of("null"));
}

// Numbers are not converted to text, and the complaint quotes the offending value.
TEST(ArgumentReader, Text) {
  const json args = json::parse(R"({"path": "C:/Media/a.mkv", "number": 5})");
  const ArgumentReader reader(args, "read_text_file_native");
  EXPECT_EQ(reader.text("path"), "C:/Media/a.mkv");
  EXPECT_EQ(reader.text("number").error(),
            "invalid argument `number` for command `read_text_file_native`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(reader.text("missing").error(),
            "invalid argument `missing` for command `read_text_file_native`: missing required key `missing`");
}

}  // namespace
