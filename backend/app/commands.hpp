#pragma once
// The named commands the pages call, and the channels that long runs report on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "core/channel.hpp"
#include "core/json.hpp"

namespace tarnwick {

// Turns an argument value into the transport's channel; null when the value
// is not a channel.
using ChannelDecoder = std::function<ChannelPtr(const Json&)>;

// How pages and scripts pass a channel as an argument: {"$channel": K}.
inline constexpr const char* kChannelMarker = "$channel";

// K when `value` is a channel argument; none otherwise.
std::optional<uint64_t> channel_id(const Json& value);

// A command's answer: the result, or the error value exactly as the page
// receives it. The pages read two shapes: a command's own failure is
// {"Other": message}; a call refused before any command runs (an unknown
// name, a missing or mistyped argument) is the message as a plain string.
struct Reply {
  bool ok;
  Json value;
  // A result already written as JSON text (then `value` is unused): a large
  // result goes out as written, never built as a tree.
  std::optional<std::string> json_text;
  static Reply success(Json value) { return {true, std::move(value), std::nullopt}; }
  static Reply raw_json(std::string text) { return {true, nullptr, std::move(text)}; }
  std::string take_text() && { return json_text ? std::move(*json_text) : value.dump(); }
  static Reply other(std::string message) { return {false, Json{{"Other", std::move(message)}}, std::nullopt}; }
  static Reply refused(std::string message) { return {false, Json(std::move(message)), std::nullopt}; }
};
using ReplyFn = std::function<void(Reply)>;

// The kinds of argument a command takes, named as tests/cases/commands.json
// names them.
enum class ArgKind { string, i32, strings, channel, selections, preferences };
std::string_view arg_kind_name(ArgKind kind);

struct ArgumentSignature {
  std::string_view name;
  ArgKind kind;
  bool path = false;  // a file or folder (a string, or each of the strings)
};

// What a command does beyond answering: change the shared state or the
// files, nothing (it reads), or act on the desktop of the machine it runs on.
enum class Effect { changes, reads, desktop };

// What a front end may want to know of a call before it runs: the command's
// effect and every path it carries (its path arguments, the input of each
// selection).
struct CallFacts {
  Effect effect;
  std::vector<std::string> paths;
};
// The words of a refusal, or none to let the call run.
using CallCheck = std::function<std::optional<std::string>(const CallFacts&)>;

// A command as the table states it: its arguments in the order they are
// read, the kind of JSON value it answers, that value's type as the pages
// read it, and the type of the events its channel carries (if it takes one).
struct CommandSignature {
  std::string_view name;
  std::vector<ArgumentSignature> args;
  std::string_view result;
  std::string_view result_type;
  std::string_view events = {};
};
std::vector<CommandSignature> command_signatures();

// Whether the table's command `name` takes a channel: a long run, which
// reports on it. False for a name the table does not know.
bool takes_channel(std::string_view name);

// What is refused in a call of `name` with `args` before any command runs (no
// such command, a missing or mistyped argument), in the words of the reply;
// none when the call would run. Runs nothing.
std::optional<std::string> refusal(std::string_view name, const Json& args, const ChannelDecoder& decode_channel);

// Runs `name` with `args`, decoded as the table says before the command
// starts. Synchronous commands reply before returning; `scan` replies from a
// background thread when its walk is done.
// `check`, when given, sees the call once its arguments are decoded and may
// refuse it (as a command's own failure) before it runs.
void invoke_command(const std::shared_ptr<AppState>& state, std::string_view name, const Json& args,
                    const ChannelDecoder& decode_channel, ReplyFn reply, const CallCheck& check = nullptr);

}  // namespace tarnwick
