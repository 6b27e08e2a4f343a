/*
 * Checks two decisions about a message from a page: whether its sender is accepted, and which
 * command its URI names. refuse_sender returns a value to refuse and none to accept, so the first
 * test compares the negated has_value().
 */
#include "shell/ipc_sender.h"

#include <gtest/gtest.h>

namespace {

using shell::IpcSender;
using shell::refuse_sender;

TEST(IpcSender, AcceptsOnlyOurOriginInWindowMain) {
  const std::string main = "main";
  struct Case {
    const char* what;
    IpcSender sender;
    bool accepted;
  };
  // A sender consists of the frame's origin, the page's address and the window's name, and each
  // has to fit by itself: every refused row but the last differs from the accepted one in a single
  // field.
  const Case cases[] = {
      {"our page", {"tavelo://localhost", "tavelo://localhost/index.html", main}, true},
      {"unknown view", {"tavelo://localhost", "tavelo://localhost/index.html", std::nullopt}, false},
      {"other window", {"tavelo://localhost", "tavelo://localhost/index.html", std::string("second")}, false},
      {"foreign page", {"tavelo://localhost", "http://127.0.0.1:8080/", main}, false},
      {"look-alike host", {"tavelo://localhost", "tavelo://localhost.evil/index.html", main}, false},
      {"foreign frame", {"http://127.0.0.1:8080", "tavelo://localhost/index.html", main}, false},
      {"opaque frame", {"null", "tavelo://localhost/index.html", main}, false},
      {"no origin header", {"", "tavelo://localhost/index.html", main}, false},
      {"data page", {"null", "data:text/html,x", main}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(!refuse_sender(c.sender).has_value(), c.accepted) << c.what;
}

TEST(IpcSender, CommandNameIsThePercentDecodedPath) {
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/read_file_range_native"), "read_file_range_native");
  // %3A is ":" and %7C is "|", so the escaped and plain spellings name the same command.
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/plugin%3Afs%7Cstat"), "plugin:fs|stat");
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/plugin:fs|stat?x=1"), "plugin:fs|stat");
  // No command results from an empty path, another host, an encoded NUL or an escape that is not
  // hexadecimal.
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/"), std::nullopt);
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://other/cmd"), std::nullopt);
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/a%00b"), std::nullopt);
  EXPECT_EQ(shell::command_from_ipc_uri("ipc://localhost/a%zzb"), std::nullopt);
  EXPECT_EQ(shell::uri_origin("tavelo://localhost/index.html"), "tavelo://localhost");
  EXPECT_EQ(shell::uri_origin("about:blank"), "");
}

}  // namespace
