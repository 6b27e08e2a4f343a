/*
 * Checks the fixed browser argument list, the rule that merges it with a value already in the
 * environment, and the function that writes the result back. The merge is tested as a plain
 * function on strings, then once more through real environment variables. Each environment step
 * sets its starting values first, since the variables belong to the whole process.
 */
#include "browser_environment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using host::kBrowserArguments;
using host::merge_browser_arguments;

TEST(BrowserArguments, IsTheFixedListOfFifteenFlags) {
  EXPECT_EQ(kBrowserArguments.size(), 587u);
  // Fourteen separating spaces make fifteen flags. Together with the length above, this catches a
  // flag that is added, dropped or joined to its neighbour.
  EXPECT_EQ(std::count(kBrowserArguments.begin(), kBrowserArguments.end(), ' '), 14);
  EXPECT_TRUE(kBrowserArguments.starts_with("--force_high_performance_gpu --ignore-gpu-blocklist"));
  EXPECT_TRUE(kBrowserArguments.ends_with("--disable-features=CalculateNativeWinOcclusion"));
}

TEST(BrowserArguments, MergeRule) {
  const std::string list(kBrowserArguments);
  struct Case {
    const char* what;
    std::optional<std::string> old_value;
    std::string expected;
  };
  // The old value is trimmed at both ends, Unicode spaces included, and put before the list with
  // one space. An empty old value therefore leaves a leading space, whereas an absent or
  // undecodable one gives the list alone.
  const Case cases[] = {
      {"absent", std::nullopt, list},
      {"padded flag", std::string("  --foo  "), "--foo " + list},
      {"empty", std::string(""), " " + list},
      {"white space only", std::string(" \t\n "), " " + list},
      {"unicode white space", std::string("\u3000\u00a0--a --b\u2003\u0085"), "--a --b " + list},
      {"inner spaces kept", std::string("--a  --b"), "--a  --b " + list},
      {"non-space letters kept", std::string("\u00e9t\u00e9"), "\u00e9t\u00e9 " + list},
      {"invalid utf-8", std::string("--foo \xed\xa0\x80"), list},  // an encoded lone surrogate
      {"truncated sequence", std::string("--foo \xe2\x82"), list},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_browser_arguments(c.old_value), c.expected) << c.what;
}

TEST(BrowserEnvironment, OverwritesGpuVariablesAndAppendsArguments) {
  ::setenv("DXGI_GPU_PREFERENCE", "2", 1);
  ::setenv("SHIM_MCCOMPAT", "x", 1);
  ::setenv(host::kBrowserArgumentsVariable, " --foo ", 1);
  ::unsetenv("__NV_PRIME_RENDER_OFFLOAD");
  ::unsetenv("__GLX_VENDOR_LIBRARY_NAME");

  host::apply_browser_environment(false);
  EXPECT_STREQ(std::getenv("DXGI_GPU_PREFERENCE"), "1");
  EXPECT_STREQ(std::getenv("SHIM_MCCOMPAT"), "0x0000000000000001");
  // Both variables were unset above, so null shows that passing false does not create them.
  EXPECT_EQ(std::getenv("__NV_PRIME_RENDER_OFFLOAD"), nullptr);
  EXPECT_EQ(std::getenv("__GLX_VENDOR_LIBRARY_NAME"), nullptr);
  EXPECT_EQ(std::string(std::getenv(host::kBrowserArgumentsVariable)), "--foo " + std::string(kBrowserArguments));

  ::setenv("__NV_PRIME_RENDER_OFFLOAD", "0", 1);
  ::setenv("__GLX_VENDOR_LIBRARY_NAME", "mesa", 1);
  // They now hold other values, so this shows that true overwrites what was there and does not
  // just fill in absent variables.
  host::apply_browser_environment(true);
  EXPECT_STREQ(std::getenv("__NV_PRIME_RENDER_OFFLOAD"), "1");
  EXPECT_STREQ(std::getenv("__GLX_VENDOR_LIBRARY_NAME"), "nvidia");
}

}  // namespace
