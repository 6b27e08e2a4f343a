/*
 * Sends commands by name through a router and checks which side answers and with what status.
 * Names of the plug-in form have to pass the policy before a plug-in sees them, and other names go
 * to the native handler. The Router fixture wires both sides with small fakes, and its call()
 * returns the answer directly, which works because the fakes respond before route() returns. The
 * handled list shows whether the native handler was reached at all.
 */
#include "shell/command_router.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using shell::BridgeAnswer;

std::string text(const BridgeAnswer& answer) { return std::string(answer.body.begin(), answer.body.end()); }

// A plug-in that echoes its command and arguments.
class EchoPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  bool invoke(std::string_view command, const json& args, const shell::ShellPolicy&, shell::Responder& respond) override {
    // Returning false without responding says the command is unknown here, which the router turns
    // into a 404.
    if (command != "say") return false;
    respond(BridgeAnswer::json(args));
    return true;
  }
};

// A plug-in whose commands throw, as a JSON writer refusing a name or a failed allocation would.
class ThrowingPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "throws"; }
  bool invoke(std::string_view command, const json&, const shell::ShellPolicy&, shell::Responder& respond) override {
    // The byte e9 alone is not valid UTF-8, so nlohmann::json throws when it has to write this
    // string out.
    if (command == "json") respond(BridgeAnswer::json(json("caf\xe9")));
    // An int has no what(), so the router can only report an unknown error for it.
    if (command == "int") throw 7;
    throw std::runtime_error("boom");
  }
};

// The handler captures this, so a Router has to stay where it was constructed.
struct Router {
  // Names are noted before they are looked at, so unknown commands appear here too.
  std::vector<std::string> handled;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::unique_ptr<shell::CommandRouter> router;

  explicit Router(bool with_handler) {
    shell::ShellPolicy policy;
    policy.command_allowed = [](std::string_view key, std::string_view window, bool local) {
      // The missing command is granted although the plug-in lacks it, so that a 404 for an absent
      // command can be told from a 403 for one not granted.
      return (key == "plugin:echo|say" || key == "plugin:echo|missing" || key.starts_with("plugin:throws|")) &&
             window == "main" && local;
    };
    shell::CommandHandler handler;
    // Otherwise the handler stays an empty std::function, the case of a router without native
    // commands.
    if (with_handler) {
      handler = [this](std::string_view name, const json& args,
                       const AppState&) -> std::optional<commands::CommandAnswer> {
        handled.emplace_back(name);
        if (name == "get_file_size_native") return commands::CommandAnswer{json(args.at("path").get<std::string>().size())};
        if (name == "read_file_range_native") return commands::CommandAnswer{commands::RawBytes{{1, 2, 3}}};
        if (name == "delete_file_native") return commands::CommandAnswer{commands::CommandError{"gone wrong"}};
        if (name == "get_native_gpu_hardware") throw std::bad_alloc();
        // No value means the name is not a native command, and the router answers 404.
        return std::nullopt;
      };
    }
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<EchoPlugin>());
    plugins.push_back(std::make_unique<ThrowingPlugin>());
    router = std::make_unique<shell::CommandRouter>(policy, handler, std::move(plugins), state);
  }

  BridgeAnswer call(std::string_view command, std::string_view body, std::string_view window = "main",
                    bool local = true) {
    // Status 0 marks a call that was not answered. The callback writes to this local by reference,
    // so a plug-in that answers later must not be used with this fixture.
    BridgeAnswer got{0, {}, {}};
    router->route(command, body, window, local, [&](BridgeAnswer answer) { got = std::move(answer); });
    return got;
  }
};

TEST(CommandRouter, AnExceptionOfAPluginOrTheHandlerIsThatCommandsErrorAnswer) {
  Router r(true);
  struct Case {
    std::string command, message;
  };
  // The first message stops at the prefix because the JSON library's own text follows it; the
  // check is starts_with for that reason.
  const std::vector<Case> cases = {
      {"plugin:throws|json", "command plugin:throws|json failed: "},
      {"plugin:throws|other", "command plugin:throws|other failed: boom"},
      {"plugin:throws|int", "command plugin:throws|int failed: unknown error"},
      {"get_native_gpu_hardware", "command get_native_gpu_hardware failed: std::bad_alloc"},
  };
  for (const Case& c : cases) {
    BridgeAnswer answer;
    EXPECT_NO_THROW(answer = r.call(c.command, "{}")) << c.command;
    EXPECT_EQ(answer.status, 400) << c.command;
    EXPECT_TRUE(text(answer).starts_with(c.message)) << text(answer);
  }
  // Uses the same router that has just caught four exceptions.
  EXPECT_EQ(r.call("plugin:echo|say", R"({"a":1})").status, 200) << "the router goes on serving";
}

TEST(CommandRouter, NativeCommandsGoToTheHandlerAndAnswerJsonBytesOrError) {
  Router r(true);
  BridgeAnswer size = r.call("get_file_size_native", R"({"path":"abcd"})");
  EXPECT_EQ(size.status, 200);
  EXPECT_EQ(size.content_type, "application/json");
  EXPECT_EQ(text(size), "4");

  BridgeAnswer bytes = r.call("read_file_range_native", "{}");
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.body, (std::vector<std::uint8_t>{1, 2, 3}));

  BridgeAnswer failed = r.call("delete_file_native", "{}");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(text(failed), "gone wrong");

  // One letter short of a real command: names have to match exactly, and the handler is still
  // asked, as the list below shows.
  BridgeAnswer unknown = r.call("delete_file_nativ", "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(text(unknown), "Command delete_file_nativ not found");
  EXPECT_EQ(r.handled, (std::vector<std::string>{"get_file_size_native", "read_file_range_native",
                                                 "delete_file_native", "delete_file_nativ"}));
}

TEST(CommandRouter, WithoutHandlerNativeNamesAreNotFound) {
  Router r(false);
  BridgeAnswer answer = r.call("read_file_range_native", "{}");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(text(answer), "Command read_file_range_native not found");
}

TEST(CommandRouter, PluginCommandsNeedTheirKeyGrantedToTheWindowAndContext) {
  Router r(true);
  BridgeAnswer echoed = r.call("plugin:echo|say", R"({"a":1})");
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(text(echoed), R"({"a":1})");

  EXPECT_EQ(r.call("plugin:echo|shout", "{}").status, 403);            // not granted
  // The key is granted, but only to the window "main" in a local context, so changing either one
  // is enough for a refusal.
  EXPECT_EQ(r.call("plugin:echo|say", "{}", "second").status, 403);    // other window
  EXPECT_EQ(r.call("plugin:echo|say", "{}", "main", false).status, 403);  // remote context
  EXPECT_EQ(r.call("plugin:echo|missing", "{}").status, 404);           // granted, not implemented
  EXPECT_TRUE(r.handled.empty()) << "plug-in keys never reach the native handler";
}

TEST(CommandRouter, BodyThatIsNotJsonIsAnArgumentError) {
  Router r(true);
  BridgeAnswer answer = r.call("get_file_size_native", "{not json");
  EXPECT_EQ(answer.status, 400);
  // The body is parsed before the handler is called, so malformed text does not reach it.
  EXPECT_TRUE(r.handled.empty());
  EXPECT_EQ(r.call("plugin:echo|say", "").status, 200) << "an empty body means no arguments";
}

TEST(CommandRouter, PluginKeyForm) {
  auto key = shell::parse_plugin_key("plugin:fs|read_dir");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->plugin, "fs");
  EXPECT_EQ(key->command, "read_dir");
  // In turn: no bar, no plug-in name, no command, no prefix, and a prefix in the wrong case.
  for (const char* bad : {"plugin:fs", "plugin:|x", "plugin:fs|", "fs|read", "Plugin:fs|read"}) {
    EXPECT_FALSE(shell::parse_plugin_key(bad)) << bad;
  }
}

}  // namespace
