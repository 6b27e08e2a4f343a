/*
 * Checks that parse_host_options honours the fault and exit-marker switches only beside
 * --automation, and that an unknown fault name leaves the fault unset.
 */
#include "host_options.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

host::HostOptions parse(std::vector<const char*> args) {
  // The parser gets its arguments as main does, so slot 0 has to hold a program name.
  args.insert(args.begin(), "tavelo-player");
  return host::parse_host_options(static_cast<int>(args.size()), args.data());
}

TEST(HostOptions, TestFaultsNeedTheAutomationSwitch) {
  EXPECT_FALSE(parse({}).automation);
  const host::HostOptions normal = parse({"--automation-fatal=worker", "--automation-exit-marker=/tmp/x"});
  EXPECT_FALSE(normal.automation);
  EXPECT_FALSE(normal.fault.has_value());
  EXPECT_TRUE(normal.exit_marker.empty());

  const host::HostOptions driven = parse({"--automation", "--automation-fatal=signal", "--automation-exit-marker=/tmp/x"});
  EXPECT_TRUE(driven.automation);
  EXPECT_EQ(driven.fault, host::AutomationFault::crash_signal);
  EXPECT_EQ(driven.exit_marker, "/tmp/x");
  EXPECT_FALSE(parse({"--automation", "--automation-fatal=other"}).fault.has_value());
}

}  // namespace
