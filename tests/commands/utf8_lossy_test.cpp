/*
 * Runs a table of byte strings through the lossy UTF-8 decoder: well-formed text must come back
 * unchanged, and ill-formed bytes must turn into U+FFFD. One parameterised test compares each
 * row's input with its expected output.
 */
#include "commands/utf8_lossy.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* fffd = "\xEF\xBF\xBD";

struct LossyCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string input;
  std::string expected;
};

class Utf8LossyTest : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, DecodesLikeTheWebPlatform) {
  EXPECT_EQ(commands::decode_utf8_lossy(GetParam().input), GetParam().expected);
}

// Literals such as "a\xFF" "b" are split because the hex escape would otherwise swallow the b. ED
// A0 80 gives three replacements, since A0 cannot follow ED and so each byte fails alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8LossyTest,
    testing::Values(
        LossyCase{"invalid_byte_between_letters", "a\xFF" "b", std::string("a") + fffd + "b"},
        LossyCase{"byte_order_mark_kept", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
        LossyCase{"well_formed_multibyte_unchanged", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
        LossyCase{"empty", "", ""},
        LossyCase{"embedded_nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        // A truncated sequence is one replacement, and the byte that broke it is read afresh.
        LossyCase{"truncated_three_byte_then_ascii", "\xE2\x82" "a", std::string(fffd) + "a"},
        LossyCase{"truncated_at_end", "x\xF0\x9F\x8E", std::string("x") + fffd},
        LossyCase{"lone_continuation_bytes", "\x80\xBF", std::string(fffd) + fffd},
        LossyCase{"overlong_two_byte", "\xC0\xAF", std::string(fffd) + fffd},
        LossyCase{"overlong_three_byte", "\xE0\x80\xAF", std::string(fffd) + fffd + fffd},
        LossyCase{"surrogate", "\xED\xA0\x80", std::string(fffd) + fffd + fffd},
        LossyCase{"above_max_code_point", "\xF4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},
        LossyCase{"lead_interrupted_by_lead", "\xE2\xE2\x82\xAC", std::string(fffd) + "\xE2\x82\xAC"},
        LossyCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", std::string(fffd) + fffd + fffd + fffd + fffd}),
    [](const testing::TestParamInfo<LossyCase>& info) { return info.param.name; });

}  // namespace
