// The command table against the declaration the pages are typed from
// (tests/cases/commands.json): the same names, arguments and result kinds,
// and the same refusals, to the letter, before any command runs.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/commands.hpp"
#include "support/files.hpp"

using namespace tarnwick;

namespace {

Json declaration() {
  std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/commands.json");
  EXPECT_TRUE(input) << "shared command declaration missing";
  return Json::parse(input);
}

// Any {"$channel": id} is a channel, as in the shell.
class NoChannel : public Channel {
 public:
  void send(const RunEvent&) override {}
};

// Null tells the command layer that the value is not a channel; a real channel is accepted but
// swallows its events, since these tests look only at replies.
ChannelPtr page_channel(const Json& value) {
  return tarnwick::channel_id(value) ? std::make_shared<NoChannel>() : nullptr;
}

}  // namespace

TEST(Commands, TableMatchesTheDeclaration) {
  Json table = Json::array();
  for (const CommandSignature& signature : command_signatures()) {
    Json args = Json::array();
    for (const ArgumentSignature& arg : signature.args) args.push_back(Json::array({arg.name, arg_kind_name(arg.kind)}));
    table.push_back({{"name", signature.name}, {"args", args}, {"result", signature.result}});
  }
  // Compared as indented text, so a mismatch is shown line by line. The order of the commands and
  // of their arguments has to agree too, not just the set of names.
  EXPECT_EQ(table.dump(1), declaration().at("commands").dump(1));
}

TEST(Commands, RefusedCallsAnswerAsDeclared) {
  auto state = std::make_shared<AppState>();
  const Json declared = declaration();
  for (const Json& refused : declared.at("refused_calls")) {
    // Starts empty so that a call which never replies is told apart from one that replies with a
    // failure. The callback writes to this local variable, so the reply has to arrive before the
    // end of the loop body.
    std::optional<Reply> answer;
    invoke_command(state, refused.at("cmd").get<std::string>(), refused.at("args"), page_channel,
                   [&](Reply reply) { answer = std::move(reply); });
    std::string label = refused.at("label");
    ASSERT_TRUE(answer) << label;
    EXPECT_FALSE(answer->ok) << label;
    EXPECT_EQ(answer->value, refused.at("error")) << label;
    // refusal must give the same text when asked directly as invoke_command gives in its reply, so
    // the two ways of checking a call cannot drift apart.
    EXPECT_EQ(refusal(refused.at("cmd").get<std::string>(), refused.at("args"), page_channel),
              refused.at("error").get<std::string>())
        << label;
  }
}

// A choice made in a window is kept in settings.json at once, the placement with it.
TEST(Commands, PreferencesAreKeptAtOnce) {
  testing_support::TempDir dir;
  auto state = std::make_shared<AppState>();
  // Set before the first call, so that the settings are written into the temporary folder.
  state->settings_path = dir / "settings.json";
  // Changed in memory only; nothing is saved here. The last check of this test finds the 5 on
  // disk, which shows that storing preferences writes the settings as a whole.
  state->settings.with([](Settings& settings) { settings.window_x = 5; });
  auto call = [&](std::string_view name, const Json& args) {
    std::optional<Reply> answer;
    invoke_command(state, std::string(name), args, page_channel, [&](Reply reply) { answer = std::move(reply); });
    return answer;
  };
  // Nothing has been chosen yet, so these are the defaults. A change to a default has to be made
  // here as well.
  EXPECT_EQ(call("get_preferences", Json::object())->value,
            Json::parse(R"({"mark_original": false, "rename_episodes": true, "keep_show_name": false, "originals": "trash", "hard_links": "skip", "sidecars": "keep", "keep_runs_days": 30})"));
  const Json chosen = Json::parse(
      R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "delete", "hard_links": "separate", "sidecars": "trash", "keep_runs_days": 90})");
  ASSERT_TRUE(call("set_preferences", Json{{"preferences", chosen}})->ok);
  EXPECT_EQ(call("get_preferences", Json::object())->value, chosen);
  // Read back from disk and not from the state, because an answer from memory would also be right
  // if nothing had been saved.
  Settings saved = load_settings(state->settings_path);
  EXPECT_TRUE(saved.preferences.mark_original);
  EXPECT_TRUE(saved.preferences.keep_show_name);
  EXPECT_EQ(saved.preferences.hard_links, HardLinks::separate);
  // The word "delete" in the JSON corresponds to the enumerator remove.
  EXPECT_EQ(saved.preferences.originals, Originals::remove);
  EXPECT_EQ(saved.preferences.sidecars, Sidecars::trash);
  EXPECT_EQ(saved.preferences.keep_runs_days, 90u);
  EXPECT_EQ(saved.window_x, 5);
}
