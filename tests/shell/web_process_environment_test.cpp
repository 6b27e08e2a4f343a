/*
 * Checks how host::prepare_web_process_environment rewrites this process's own environment, with
 * the inspector variables kept or removed by its second argument. Since the tests share one
 * environment, the fixture sets the variables it relies on before each test.
 */
#include "web_process_environment.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class WebProcessEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("web_env_test_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "gst-plugins");
    ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9223", 1);
    ::setenv("GST_PLUGIN_PATH", "/opt/other", 1);
    ::unsetenv("JSC_useSharedArrayBuffer");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(WebProcessEnvironment, NormalStartRemovesTheRemoteInspector) {
  host::prepare_web_process_environment(root_ / "src" / "tavelo-player", false);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"), "asset");
  EXPECT_STREQ(std::getenv("JSC_useSharedArrayBuffer"), "1");
  // The plugin folder is a sibling of the program's folder, src, and goes ahead of the value
  // already there.
  EXPECT_EQ(std::string(std::getenv("GST_PLUGIN_PATH")), (root_ / "gst-plugins").string() + ":/opt/other");
}

TEST_F(WebProcessEnvironment, AutomationKeepsTheInspectorVariables) {
  host::prepare_web_process_environment(root_ / "src" / "tavelo-player", true);
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), "127.0.0.1:9222");
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), "127.0.0.1:9223");
}

}  // namespace
