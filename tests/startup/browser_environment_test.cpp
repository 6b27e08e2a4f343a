/*
 * Checks the browser arguments and GPU variables that the program puts into its environment.
 * merge_browser_arguments is tested alone on a table of old values, then apply_browser_environment
 * runs on the real process environment and the result is read back. These variables belong to the
 * whole process, so each environment test first sets or removes what it depends on.
 */
#include "browser_environment.h"

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using host::kBrowserArguments;
using host::merge_browser_arguments;

TEST(BrowserArguments, IsTheFixedListOfFifteenFlags) {
  EXPECT_EQ(kBrowserArguments.size(), 587u);
  // 14 separators give 15 flags, provided that no flag contains a space.
  EXPECT_EQ(std::count(kBrowserArguments.begin(), kBrowserArguments.end(), ' '), 14);
  EXPECT_TRUE(kBrowserArguments.starts_with("--force_high_performance_gpu --ignore-gpu-blocklist"));
  EXPECT_TRUE(kBrowserArguments.ends_with("--disable-features=CalculateNativeWinOcclusion"));
}

// Unicode white space is trimmed from both ends of the old value, then one space and the list
// follow: "  --foo  " gives 5 + 1 + 587 = 593 characters. An empty value still gets the separating
// space, while an absent or invalid one gives the bare list.
TEST(BrowserArguments, MergeRule) {
  const std::string list(kBrowserArguments);
  struct Case {
    const char* what;
    std::optional<std::string> old_value;
    std::string expected;
  };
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

std::optional<std::string> variable(const std::string& name) { return platform::read_environment_variable(name); }

void set(const std::string& name, const std::string& value) { ASSERT_TRUE(platform::set_environment_variable(name, value)); }

TEST(BrowserEnvironment, OverwritesGpuVariablesAndAppendsArguments) {
  set("DXGI_GPU_PREFERENCE", "2");
  set("SHIM_MCCOMPAT", "x");
  set(host::kBrowserArgumentsVariable, " --foo ");
  // Absent beforehand, so that the call with false can be seen not to create them.
  ASSERT_TRUE(platform::remove_environment_variable("__NV_PRIME_RENDER_OFFLOAD"));
  ASSERT_TRUE(platform::remove_environment_variable("__GLX_VENDOR_LIBRARY_NAME"));

  host::apply_browser_environment(false);
  EXPECT_EQ(variable("DXGI_GPU_PREFERENCE"), "1");
  EXPECT_EQ(variable("SHIM_MCCOMPAT"), "0x0000000000000001");
  EXPECT_EQ(variable("__NV_PRIME_RENDER_OFFLOAD"), std::nullopt);
  EXPECT_EQ(variable("__GLX_VENDOR_LIBRARY_NAME"), std::nullopt);
  EXPECT_EQ(variable(host::kBrowserArgumentsVariable), "--foo " + std::string(kBrowserArguments));

  set("__NV_PRIME_RENDER_OFFLOAD", "0");
  set("__GLX_VENDOR_LIBRARY_NAME", "mesa");
  // Both variables now hold other values, so this shows overwriting and not just filling in.
  host::apply_browser_environment(true);
  EXPECT_EQ(variable("__NV_PRIME_RENDER_OFFLOAD"), "1");
  EXPECT_EQ(variable("__GLX_VENDOR_LIBRARY_NAME"), "nvidia");
}

#if defined(_WIN32)
// The variable is UTF-16 on Windows: an unpaired surrogate makes it invalid Unicode, and the list
// then replaces it.
TEST(BrowserEnvironment, ReplacesAValueWithAnUnpairedSurrogate) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--foo \xD800"));
  host::apply_browser_environment(true);
  EXPECT_EQ(variable(host::kBrowserArgumentsVariable), std::string(kBrowserArguments));
  // Children see the merged value: the Win32 block is what changed, not a C runtime copy.
  wchar_t value[1024];
  // On success the count leaves out the terminating null, so it equals the list's length; 1024
  // characters hold the 587 and the null.
  ASSERT_EQ(::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value, 1024), kBrowserArguments.size());
}
#endif

}  // namespace
