// The page protocol's words and which commands take a channel: what the
// shell, the server and the pages' generated copy all read.
#include <gtest/gtest.h>

#include <set>

#include "app/commands.hpp"
#include "app/protocol.hpp"

using namespace tarnwick;

namespace {

// Every row of the table names a value of its own with a name of its own,
// and reads back to it; other letter case names nothing.
template <class E>
void expect_one_name_each(const char* table) {
  std::set<E> values;
  std::set<std::string_view> names;
  for (const ProtocolWord<E>& word : protocol_words<E>()) {
    EXPECT_TRUE(values.insert(word.value).second) << table << ": a value named twice, " << word.name;
    EXPECT_TRUE(names.insert(word.name).second) << table << ": a name given twice, " << word.name;
    EXPECT_EQ(protocol_word<E>(word.name), word.value) << table << ": " << word.name;
    EXPECT_EQ(name_of(word.value), word.name) << table;
    std::string shouted(word.name);
    shouted[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouted[0])));
    EXPECT_FALSE(protocol_word<E>(shouted)) << table << ": " << shouted;
  }
  EXPECT_FALSE(protocol_word<E>("")) << table;
}

}  // namespace

TEST(PageProtocol, EveryWordHasOneNameAndReadsBack) {
  expect_one_name_each<RequestKind>("request kinds");
  expect_one_name_each<WindowOp>("window operations");
  expect_one_name_each<AutomationOp>("automation operations");
  expect_one_name_each<PushKind>("push kinds");
  expect_one_name_each<DragType>("drag types");
  expect_one_name_each<WindowNews>("window news");
  expect_one_name_each<AppEvent>("application events");
}

// The shell and the server watch the runs of the commands that take a
// channel; each of them must say what its channel carries, and no other may.
TEST(PageProtocol, TheCommandsThatTakeAChannelAreThoseWhoseChannelCarriesEvents) {
  std::set<std::string_view> with_channel;
  for (const CommandSignature& command : command_signatures()) {
    EXPECT_EQ(takes_channel(command.name), !command.events.empty()) << command.name;
    if (takes_channel(command.name)) with_channel.insert(command.name);
  }
  EXPECT_EQ(with_channel, (std::set<std::string_view>{"probe_files", "process"}));
  EXPECT_FALSE(takes_channel("Process"));
  EXPECT_FALSE(takes_channel("e2e_stream"));
}

TEST(PageProtocol, PushesCarryTheirKindFirst) {
  EXPECT_EQ(channel_push(3, Json{{"type", "done"}}).dump(), R"({"kind":"channel","id":3,"message":{"type":"done"}})");
  EXPECT_EQ(event_push("streams:process", Json{{"total", 2}}).dump(),
            R"({"kind":"event","event":"streams:process","payload":{"total":2}})");
  EXPECT_EQ(drag_push(DragType::drop, {{"paths", {"/tv/a.mkv"}}, {"x", 1}, {"y", 2}}).dump(),
            R"({"kind":"drag","type":"drop","paths":["/tv/a.mkv"],"x":1,"y":2})");
  EXPECT_EQ(window_push("main", WindowNews::moved, {{"x", 5}, {"y", 6}}).dump(),
            R"({"kind":"window","label":"main","event":"moved","x":5,"y":6})");
  EXPECT_EQ(window_push("streams", WindowNews::destroyed).dump(),
            R"({"kind":"window","label":"streams","event":"destroyed"})");
  EXPECT_EQ(hello_push(7).dump(), R"({"kind":"hello","page":7})");
}
