#include "app/commands.hpp"

#include <map>

#include "app/runs.hpp"
#include "core/args.hpp"
#include "core/file_utils.hpp"
#include "core/text.hpp"
#include "process/selection.hpp"

namespace tarnwick {

namespace {

struct Call {
  const std::shared_ptr<AppState>& state;
  Args args;
  const ChannelDecoder& decode_channel;
  ReplyFn& reply;

  ChannelPtr channel(std::string_view key) const {
    const Json& value = args.required(key);
    ChannelPtr channel = decode_channel ? decode_channel(value) : nullptr;
    if (!channel) args.wrong_type(key, value, "a channel");
    return channel;
  }
  void answer(Json value) const { reply(Reply::success(std::move(value))); }
};

template <class T>
Json array_of(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// The walk runs on a worker so the caller's loop stays free.
void scan(const Call& call) {
  auto refused = start_scan(call.state, call.args.strings("paths"), [reply = call.reply](auto counted) {
    if (auto* count = std::get_if<size_t>(&counted)) reply(Reply::success(Json{{"count", *count}}));
    else reply(Reply::other(std::get<std::string>(counted)));
  });
  if (refused) call.reply(Reply::other(*refused));
}

void probe_files(const Call& call) {
  start_probe(call.state, call.channel("onEvent"));
  call.answer(nullptr);
}

void get_probe_results(const Call& call) {
  call.reply(Reply::raw_json(call.state->probe_results.with(probed_files_json)));
}

void get_probe_failures(const Call& call) { call.answer(array_of(call.state->probe_failures.copy())); }

void set_selections(const Call& call) {
  auto read = read_selections(call.args.required("selections"));
  if (auto* fault = std::get_if<std::string>(&read)) call.args.fail("selections", *fault);
  auto& selections = std::get<std::vector<FileSelection>>(read);
  auto fault = call.state->probe_results.with(
      [&](const std::vector<ProbedFile>& files) { return check_selections(selections, files); });
  if (fault) return call.reply(Reply::other(*fault));
  call.state->selections.replace(std::move(selections));
  call.answer(nullptr);
}

void process(const Call& call) {
  if (auto refused = start_processing(call.state, call.channel("onEvent"))) return call.reply(Reply::other(*refused));
  call.answer(nullptr);
}

void get_results(const Call& call) { call.answer(to_json(call.state->process_messages.copy())); }

void get_process_results(const Call& call) {
  call.answer(array_of(call.state->process_results.copy()));
}

void get_streams_pos(const Call& call) {
  auto position = call.state->settings.copy().streams_position();
  call.answer(position ? Json::array({position->first, position->second}) : Json(nullptr));
}

void rename_file_command(const Call& call) {
  std::string old_path = call.args.string("oldPath");
  std::string new_stem = call.args.string("newStem");
  auto renamed = rename_file(old_path, new_stem);
  if (auto* failure = std::get_if<CommandFailure>(&renamed))
    return call.reply(Reply::other(failure->message));
  auto& result = std::get<RenameResult>(renamed);
  // The identified file keeps its record under its new name, so selections
  // made after the rename still match it.
  call.state->probe_results.with([&](std::vector<ProbedFile>& files) {
    for (auto& file : files) {
      if (file.path != old_path) continue;
      file.path = result.path;
      file.episode_name = result.episode_name;
    }
  });
  call.answer(Json{{"path", result.path}, {"episode_name", result.episode_name}});
}

void check_vlc_command(const Call& call) { call.answer(check_vlc()); }

void preview_track_command(const Call& call) {
  std::string input_path = call.args.string("inputPath");
  std::string track_type = call.args.string("trackType");
  int32_t vlc_index = call.args.int32("vlcIndex");
  auto started = preview_track(input_path, track_type, vlc_index);
  if (auto* failure = std::get_if<CommandFailure>(&started))
    return call.reply(Reply::other(failure->message));
  call.answer(nullptr);
}

using Handler = void (*)(const Call&);

const std::map<std::string_view, Handler>& command_table() {
  static const std::map<std::string_view, Handler> table = {
      {"scan", scan},
      {"probe_files", probe_files},
      {"get_probe_results", get_probe_results},
      {"get_probe_failures", get_probe_failures},
      {"set_selections", set_selections},
      {"process", process},
      {"get_results", get_results},
      {"get_process_results", get_process_results},
      {"get_streams_pos", get_streams_pos},
      {"preview_track", preview_track_command},
      {"rename_file", rename_file_command},
      {"check_vlc", check_vlc_command},
  };
  return table;
}

}  // namespace

void invoke_command(const std::shared_ptr<AppState>& state, std::string_view name, const Json& args,
                    const ChannelDecoder& decode_channel, ReplyFn reply) {
  auto found = command_table().find(name);
  if (found == command_table().end())
    return reply(Reply::plain_error("command " + short_prefix(name) + " not found"));
  try {
    found->second(Call{state, Args(name, args), decode_channel, reply});
  } catch (const ArgumentError& error) {
    reply(Reply::plain_error(error.what()));
  }
}

}  // namespace tarnwick
