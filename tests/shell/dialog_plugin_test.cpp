/*
 * Checks how a file dialog's outcome becomes an answer: cancelling gives null, a single choice a
 * string and a multiple choice an array.
 */
#include "shell/plugins/dialog_plugin.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::BridgeAnswer;

std::string text(const BridgeAnswer& answer) { return std::string(answer.body.begin(), answer.body.end()); }

TEST(DialogAnswer, PathsThatAreNotUtf8AreLeftOutAndALoneOneIsAnError) {
  const std::string good = "/media/caf\xc3\xa9.mkv";
  const std::string latin1 = "/media/caf\xe9.mkv";
  struct Case {
    bool accepted;
    std::vector<std::string> paths;
    bool multiple;
    int status;
    std::string body;
  };
  // In a multiple choice an undecodable path is dropped, even if that leaves an empty array. A
  // single one has nothing to fall back on, so it gives 400, with the bad byte shown as the
  // replacement character, ef bf bd.
  const std::vector<Case> cases = {
      {false, {}, false, 200, "null"},
      {true, {good}, false, 200, "\"" + good + "\""},
      {true, {good, latin1, "/b"}, true, 200, "[\"" + good + "\",\"/b\"]"},
      {true, {latin1}, true, 200, "[]"},
      {true, {latin1}, false, 400, "the chosen path \"/media/caf\xef\xbf\xbd.mkv\" is not valid UTF-8 and cannot be opened"},
  };
  for (const Case& c : cases) {
    const BridgeAnswer answer = shell::chosen_paths_answer(c.accepted, c.paths, c.multiple);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(text(answer), c.body);
  }
}

}  // namespace
