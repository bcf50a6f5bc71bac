/*
 * Carries out the commands the pages call by name. One static table ties a name to its argument
 * signatures, its result types, its effect and a handler; `invoke_command` looks the name up,
 * decodes the JSON arguments as the row states, lets the optional check refuse the call, and then
 * runs the handler. Handlers read their arguments by name from a `Call`, work on the shared
 * `AppState`, and answer through the reply function, at once or from a callback when the work
 * ends. `refusal` takes the same decoding path but stops before the handler, so both give the same
 * words for a bad call.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "app/rename_and_preview.hpp"
#include "app/runs.hpp"
#include "core/args.hpp"
#include "core/text.hpp"
#include "process/process_run.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace {

using ArgValue =
    std::variant<std::string, int32_t, std::vector<std::string>, ChannelPtr, std::vector<FileSelection>, Preferences>;

// One call of a command, its arguments already decoded as the table states them.
struct Call {
  // The references here hold only until the handler returns: `reply` is a parameter of
  // `invoke_command`. A handler whose work goes on later must copy what it needs, as `scan` and
  // `undo_run_command` copy the reply.
  const std::shared_ptr<AppState>& state;
  const std::vector<ArgumentSignature>& signatures;
  std::vector<ArgValue> values;
  ReplyFn& reply;

  // Finds the value by the position of its name, which works because `decode_call` stores one
  // value per signature in the same order. `T` must be the type `decode` gives for that kind, or
  // `std::get` throws.
  template <class T>
  const T& arg(std::string_view name) const {
    for (size_t index = 0; index < signatures.size(); ++index)
      if (signatures[index].name == name) return std::get<T>(values[index]);
    // Reached only when a handler asks for a name its row lacks. That is a mismatch between
    // handler and table, not a caller's mistake, so it is not an `ArgumentError`.
    throw std::logic_error("argument " + std::string(name) + " is not in the command table");
  }
  const std::string& string(std::string_view name) const { return arg<std::string>(name); }
  const ChannelPtr& channel(std::string_view name) const { return arg<ChannelPtr>(name); }
  void answer(Json value) const { reply(Reply::success(std::move(value))); }
};

// The walk runs on a worker so the caller's loop stays free.
void scan(const Call& call) {
  // The callback owns a copy of the reply, since `call` may be gone when the walk ends. It
  // receives either the count or the words of a failure; a refusal to start is answered below
  // instead.
  auto refused = start_scan(call.state, call.arg<std::vector<std::string>>("paths"), [reply = call.reply](auto counted) {
    if (auto* count = std::get_if<size_t>(&counted)) reply(Reply::success(Json{{"count", *count}}));
    else reply(Reply::other(std::get<std::string>(counted)));
  });
  if (refused) call.reply(Reply::other(*refused));
}

void probe_files(const Call& call) {
  // The null answer says only that the call was taken; what the run finds is told on the channel
  // and read later with the get commands.
  start_probe(call.state, call.channel("onEvent"));
  call.answer(nullptr);
}

void get_probe_results(const Call& call) {
  call.reply(Reply::raw_json(call.state->probe_results.with(probed_files_json)));
}

// A piece of the list: a long one comes faster in two, the first screen first.
void get_probe_rows(const Call& call) {
  // Negative numbers become 0 before the cast: -1 turned straight into a `size_t` would be the
  // largest value it holds, and would ask for practically the whole list.
  const auto from = size_t(std::max(call.arg<int32_t>("from"), 0));
  const auto count = size_t(std::max(call.arg<int32_t>("count"), 0));
  call.reply(Reply::raw_json(call.state->probe_results.with(
      [&](const std::vector<ProbedFile>& files) { return probed_files_rows_json(files, from, count); })));
}

void get_probe_failures(const Call& call) { call.answer(json_array(call.state->probe_failures.copy())); }

void set_selections(const Call& call) {
  auto selections = call.arg<std::vector<FileSelection>>("selections");
  // Checked against the files identified now and before anything is stored, so a faulty list
  // leaves the earlier selections in place.
  auto fault = call.state->probe_results.with(
      [&](const std::vector<ProbedFile>& files) { return check_selections(selections, files); });
  if (fault) return call.reply(Reply::other(*fault));
  call.state->selections.replace(std::move(selections));
  call.answer(nullptr);
}

void process(const Call& call) {
  // A refusal to start goes back as the command's own failure; otherwise the page gets null here
  // and follows the run on its channel.
  if (auto refused = start_processing(call.state, call.channel("onEvent"))) return call.reply(Reply::other(*refused));
  call.answer(nullptr);
}

void get_results(const Call& call) { call.answer(to_json(call.state->process_messages.copy())); }

void get_process_results(const Call& call) {
  call.answer(json_array(call.state->process_results.copy()));
}

void get_last_run(const Call& call) {
  auto summary = last_run_summary(*call.state);
  if (auto* fault = std::get_if<std::string>(&summary)) return call.reply(Reply::other(*fault));
  call.answer(std::get<Json>(summary));
}

void undo_run_command(const Call& call) {
  // Two ways to fail: a refusal to start is answered below, while a fault met during the undo
  // arrives in the callback, which holds its own copy of the reply.
  auto refused = start_undo(call.state, call.string("runId"), [reply = call.reply](auto ended) {
    if (auto* fault = std::get_if<std::string>(&ended)) reply(Reply::other(*fault));
    else reply(Reply::success(std::get<Json>(ended)));
  });
  if (refused) call.reply(Reply::other(*refused));
}

void get_streams_pos(const Call& call) {
  auto position = call.state->settings.copy().streams_position();
  call.answer(position ? Json::array({position->first, position->second}) : Json(nullptr));
}

void get_preferences(const Call& call) { call.answer(to_json(call.state->settings.copy().preferences)); }

// Kept at once: a choice made in a window outlives a crash of the application.
void set_preferences(const Call& call) {
  // Only the preferences are replaced; the other settings are written back with them as they
  // stand. Change and save share one `with` call, so the file is written from the very settings
  // just changed.
  call.state->settings.with([&](Settings& settings) {
    settings.preferences = call.arg<Preferences>("preferences");
    save_settings(call.state->settings_path, settings);
  });
  call.answer(nullptr);
}

void rename_file_command(const Call& call) {
  const std::string& old_path = call.string("oldPath");
  const std::string& new_stem = call.string("newStem");
  auto renamed = rename_file(old_path, new_stem);
  if (auto* failure = std::get_if<CommandFailure>(&renamed))
    return call.reply(Reply::other(failure->message));
  // From here the file has its new name on disk; a failed rename has returned above with the
  // records untouched.
  auto& result = std::get<RenameResult>(renamed);
  // The identified file keeps its record under its new name, so selections
  // made after the rename still match it; the rename moved its change time,
  // and a file that was still the one identified keeps standing for it.
  call.state->probe_results.with([&](std::vector<ProbedFile>& files) {
    // No early exit: every record that holds the old path is moved to the new one.
    for (auto& file : files) {
      if (file.path != old_path) continue;
      file.path = result.path;
      file.episode_name = result.episode_name;
      // Looks at the new path, where the file now is, but compares with the stamp taken before the
      // rename.
      const bool still_identified = file.stamp && unchanged_since(result.path, *file.stamp, true);
      // A record without a stamp, or whose file no longer matches it, ends with none; taking a
      // fresh stamp there would vouch for content that was never identified.
      file.stamp = still_identified ? platform::file_stamp(result.path) : std::nullopt;
    }
  });
  call.answer(Json{{"path", result.path}, {"episode_name", result.episode_name}});
}

void check_vlc_command(const Call& call) { call.answer(check_vlc()); }

void preview_track_command(const Call& call) {
  const std::string& input_path = call.string("inputPath");
  const std::string& track_type = call.string("trackType");
  int32_t vlc_index = call.arg<int32_t>("vlcIndex");
  auto started = preview_track(input_path, track_type, vlc_index);
  if (auto* failure = std::get_if<CommandFailure>(&started))
    return call.reply(Reply::other(failure->message));
  call.answer(nullptr);
}

using Handler = void (*)(const Call&);

struct Command {
  CommandSignature signature;
  Handler handler;
  // A command the table does not mark as a reader counts as a change, so a
  // new one is refused to a viewer until it is marked.
  Effect effect = Effect::changes;
};

// Names the third member of an `ArgumentSignature` in the rows below. A string or list of strings
// without it is not shown to a call's check as a path.
constexpr bool kPath = true;

// Every command: its name, its arguments in the order they are read, the
// kind of its result, the result's type and its channel's events as the pages
// read them, and its handler.
const std::vector<Command>& command_table() {
  using enum ArgKind;
  using enum Effect;
  // Built on the first call and never changed, so pointers and references into it, such as those
  // in `DecodedCall` and `Call`, stay good. The order of a row's arguments decides which fault is
  // reported first.
  static const std::vector<Command> table = {
      {{"scan", {{"paths", strings, kPath}}, "object", "ScanResult"}, scan, changes},
      {{"probe_files", {{"onEvent", channel}}, "null", "null", "ProbeEvent"}, probe_files, changes},
      {{"get_probe_results", {}, "array", "ProbedFile[]"}, get_probe_results, reads},
      {{"get_probe_rows", {{"from", i32}, {"count", i32}}, "object", "ProbeRows"}, get_probe_rows, reads},
      {{"get_probe_failures", {}, "array", "FileMessage[]"}, get_probe_failures, reads},
      {{"set_selections", {{"selections", selections}}, "null", "null"}, set_selections, changes},
      {{"process", {{"onEvent", channel}}, "null", "null", "ProcessEvent"}, process, changes},
      {{"get_results", {}, "object", "MessageLists"}, get_results, reads},
      {{"get_process_results", {}, "array", "ProcessResult[]"}, get_process_results, reads},
      {{"get_last_run", {}, "object or null", "LastRun | null"}, get_last_run, reads},
      {{"undo_run", {{"runId", string}}, "object", "UndoResult"}, undo_run_command, changes},
      {{"get_streams_pos", {}, "array or null", "[number, number] | null"}, get_streams_pos, reads},
      {{"preview_track", {{"inputPath", string, kPath}, {"trackType", string}, {"vlcIndex", i32}}, "null", "null"},
       preview_track_command, desktop},
      {{"rename_file", {{"oldPath", string, kPath}, {"newStem", string}}, "object", "RenameResult"},
       rename_file_command, changes},
      {{"check_vlc", {}, "boolean", "boolean"}, check_vlc_command, desktop},
      {{"get_preferences", {}, "object", "Preferences"}, get_preferences, reads},
      {{"set_preferences", {{"preferences", preferences}}, "null", "null"}, set_preferences, changes},
  };
  return table;
}

// Turns one argument into the variant member that handlers later ask for by type, so a new kind
// needs a case here and a type in `ArgValue`. Faults leave as exceptions, which `decode_call`
// turns into a refusal.
ArgValue decode(const Args& args, const ArgumentSignature& signature, const ChannelDecoder& decode_channel) {
  switch (signature.kind) {
    case ArgKind::string: return args.string(signature.name);
    case ArgKind::i32: return args.int32(signature.name);
    case ArgKind::strings: return args.strings(signature.name);
    case ArgKind::channel: {
      // Fetched before the decoder sees it, so an absent channel is reported as missing rather
      // than mistyped.
      const Json& value = args.required(signature.name);
      // Without a decoder, or with one that returns null, every channel argument counts as
      // mistyped.
      ChannelPtr channel = decode_channel ? decode_channel(value) : nullptr;
      if (!channel) args.wrong_type(signature.name, value, "a channel");
      return channel;
    }
    case ArgKind::selections: {
      auto read = read_selections(args.required(signature.name));
      if (auto* fault = std::get_if<std::string>(&read)) args.fail(signature.name, *fault);
      return std::move(std::get<std::vector<FileSelection>>(read));
    }
    case ArgKind::preferences: {
      auto read = read_preferences(args.required(signature.name));
      if (auto* fault = std::get_if<std::string>(&read)) args.fail(signature.name, *fault);
      return std::get<Preferences>(read);
    }
  }
  throw std::logic_error("unknown argument kind");
}

}  // namespace

std::optional<uint64_t> channel_id(const Json& value) {
  // Exactly one key is allowed: {"$channel": 7} gives 7, while {"$channel": 7, "x": 1},
  // {"$channel": -1} and {"$channel": 1.5} give none.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto id = value.find(kChannelMarker);
  if (id == value.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<uint64_t>();
}

std::string_view arg_kind_name(ArgKind kind) {
  // These words go into the generated TypeScript and JSON contract, so changing one changes what
  // the pages are checked against.
  switch (kind) {
    case ArgKind::string: return "string";
    case ArgKind::i32: return "i32";
    case ArgKind::strings: return "strings";
    case ArgKind::channel: return "channel";
    case ArgKind::selections: return "selections";
    case ArgKind::preferences: return "preferences";
  }
  return "unknown";
}

std::vector<CommandSignature> command_signatures() {
  std::vector<CommandSignature> signatures;
  // Copied in table order, which is also the order in which the contract writes the commands.
  for (const auto& command : command_table()) signatures.push_back(command.signature);
  return signatures;
}

bool takes_channel(std::string_view name) {
  auto found = std::ranges::find(command_table(), name, [](const Command& command) { return command.signature.name; });
  return found != command_table().end() &&
         std::ranges::any_of(found->signature.args, [](const auto& arg) { return arg.kind == ArgKind::channel; });
}

namespace {

// `command` points into the static table and is not owned; `values` runs parallel to that
// command's arguments.
struct DecodedCall {
  const Command* command;
  std::vector<ArgValue> values;
};

// The paths of the arguments decoded so far, as the table marks them.
std::vector<std::string> carried_paths(const Command& command, const std::vector<ArgValue>& values) {
  std::vector<std::string> paths;
  const auto& signatures = command.signature.args;
  for (size_t index = 0; index < values.size(); ++index) {
    const ArgValue& value = values[index];
    // Selections need no path mark: the input of each one is always taken.
    if (auto* selections = std::get_if<std::vector<FileSelection>>(&value))
      for (const FileSelection& selection : *selections) paths.push_back(selection.input_path);
    // For `preview_track`, `inputPath` passes and `trackType` is skipped, though both are strings.
    if (!signatures[index].path) continue;
    if (auto* one = std::get_if<std::string>(&value)) paths.push_back(*one);
    if (auto* many = std::get_if<std::vector<std::string>>(&value)) paths.insert(paths.end(), many->begin(), many->end());
  }
  return paths;
}

// The command `name` names with its arguments decoded as the table states
// them, or the reply that refuses it: no such command, an argument missing
// or mistyped, or what `check` refuses. Channels are decoded last, once the
// call is allowed.
std::variant<DecodedCall, Reply> decode_call(std::string_view name, const Json& args,
                                             const ChannelDecoder& decode_channel, const CallCheck& check) {
  auto found = std::ranges::find(command_table(), name, [](const Command& command) { return command.signature.name; });
  if (found == command_table().end()) return Reply::refused("command " + short_prefix(name) + " not found");
  DecodedCall call{&*found, {}};
  const auto& signatures = found->signature.args;
  try {
    Args named(name, args);
    // A channel gets a null placeholder for now, which keeps values and signatures at the same
    // index and adds nothing to the carried paths.
    for (const ArgumentSignature& signature : signatures)
      call.values.push_back(signature.kind == ArgKind::channel ? ArgValue(ChannelPtr())
                                                               : decode(named, signature, decode_channel));
    // Comes after the other arguments and before the channels: `process` with 5 for its channel
    // gets the check's refusal if there is one, and the type error only when the check lets it
    // pass.
    if (check)
      if (auto refused = check(CallFacts{found->effect, carried_paths(*found, call.values)}))
        return Reply::other(*refused);
    for (size_t index = 0; index < signatures.size(); ++index)
      if (signatures[index].kind == ArgKind::channel) call.values[index] = decode(named, signatures[index], decode_channel);
  } catch (const ArgumentError& error) {
    return Reply::refused(error.what());
  }
  return call;
}

}  // namespace

std::optional<std::string> refusal(std::string_view name, const Json& args, const ChannelDecoder& decode_channel) {
  // With no check, a refusal can only be a plain string, which the `get` below relies on; a
  // check's refusal would be an object and make it throw.
  auto decoded = decode_call(name, args, decode_channel, nullptr);
  if (auto* refused = std::get_if<Reply>(&decoded)) return refused->value.get<std::string>();
  return std::nullopt;
}

void invoke_command(const std::shared_ptr<AppState>& state, std::string_view name, const Json& args,
                    const ChannelDecoder& decode_channel, ReplyFn reply, const CallCheck& check) {
  auto decoded = decode_call(name, args, decode_channel, check);
  if (auto* refused = std::get_if<Reply>(&decoded)) return reply(std::move(*refused));
  auto& call = std::get<DecodedCall>(decoded);
  // `decoded` and `reply` live until the handler returns, which is as long as the references in
  // this `Call` are needed. The handler runs outside the `try` of `decode_call`, so what it throws
  // reaches the caller.
  call.command->handler(Call{state, call.command->signature.args, std::move(call.values), reply});
}

}  // namespace tarnwick
