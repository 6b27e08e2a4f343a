/*
 * Checks that a version text is split into three 64-bit numbers and the optional pre-release and
 * build texts, and that malformed text throws std::invalid_argument with the text quoted in the
 * message.
 */
#include "manifest/semantic_version.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using manifest::parse_semantic_version;

TEST(SemanticVersion, ParsesNumbersPreReleaseAndBuild) {
  auto plain = parse_semantic_version("3.1.1");
  EXPECT_EQ(plain.major, 3u);
  EXPECT_EQ(plain.minor, 1u);
  EXPECT_EQ(plain.patch, 1u);
  EXPECT_TRUE(plain.pre_release.empty());
  EXPECT_TRUE(plain.build.empty());

  auto full = parse_semantic_version("10.20.30-rc.1+build.5-x");
  EXPECT_EQ(full.major, 10u);
  EXPECT_EQ(full.minor, 20u);
  EXPECT_EQ(full.patch, 30u);
  EXPECT_EQ(full.pre_release, "rc.1");
  EXPECT_EQ(full.build, "build.5-x");

  EXPECT_EQ(parse_semantic_version("1.0.0+001").build, "001");  // build identifiers may have leading zeros
  // The largest value of 64 bits is still accepted; the rejected list below holds the number one
  // above it, which must throw instead of wrapping to 0.
  EXPECT_EQ(parse_semantic_version("0.0.18446744073709551615").patch, 18446744073709551615u);
}

TEST(SemanticVersion, RejectsMalformedText) {
  // Leading zeros are refused in the three numbers and in a numeric pre-release identifier such as
  // "01", though build identifiers may have them. Empty identifiers and surrounding spaces are
  // refused too.
  for (const char* text : {"3.1", "3", "", "3.1.1.0", "v3.1.1", "3.1.x", "03.1.1", "3.01.1", "3.1.1-", "3.1.1+",
                           "3.1.1-rc..1", "3.1.1-01", "3.1.1-r_c", "3..1", " 3.1.1", "3.1.1 ", "-3.1.1",
                           "3.1.18446744073709551616"}) {
    EXPECT_THROW(parse_semantic_version(text), std::invalid_argument) << '"' << text << '"';
  }
}

TEST(SemanticVersion, ErrorNamesTheText) {
  try {
    parse_semantic_version("3.1");
    // Reached only when nothing was thrown; without it an accepted text would let the test pass
    // unnoticed.
    FAIL() << "accepted 3.1";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("\"3.1\""), std::string::npos) << error.what();
  }
}

}  // namespace
