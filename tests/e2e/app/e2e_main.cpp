// tarnwick-e2e: the application with the test pages and a few test-only
// commands, for the end-to-end tests.
//
//   --page=PATH             the main window's page (default: the product's main page)
//   --notify-after-ms=N     notify of runs at least N ms long (default: the product's)
//   --unique                one instance per desktop session even under --automation
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle.hpp"
#include "probe/probed_files.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace tarnwick::e2e {
namespace {

Json string_list(const Json& args, const char* key) {
  Json list = args.value(key, Json::array());
  for (const auto& item : list)
    if (!item.is_string()) throw std::runtime_error(std::string(key) + " must hold strings");
  return list;
}

// Sends `count` numbered messages, `delayMs` apart, and then "done" from a
// worker thread; every message carries `tag` when one is given. Writes
// `doneFile` once the last message is sent.
void stream(const std::shared_ptr<AppState>& state, const Json& args, const ChannelDecoder& decode_channel,
            ReplyFn& reply) {
  // Its messages are no run's events: they go to the page as they are.
  auto channel = std::dynamic_pointer_cast<shell::PageChannel>(decode_channel(args.value("onEvent", Json())));
  if (!channel) return reply(Reply::other("e2e_stream needs a channel"));
  int count = args.value("count", 0);
  auto delay = std::chrono::milliseconds(args.value("delayMs", 0));
  Json tag = args.value("tag", Json());
  std::string done_file = args.value("doneFile", "");
  auto refused = state->workers.start([channel, count, delay, tag, done_file, cancel = state->cancel] {
    auto send = [&](Json message) {
      if (!tag.is_null()) message["tag"] = tag;
      channel->send_message(message);
    };
    for (int n = 0; n < count && !*cancel; ++n) {
      send(Json{{"type", "item"}, {"n", n}});
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    send(Json{{"type", "done"}});
    if (!done_file.empty()) std::ofstream(done_file) << "done";
  });
  reply(refused ? Reply::other(*refused) : Reply::success(nullptr));
}

// Runs a program inside the application's job on a worker held like a probe
// run, and writes its exit status to `statusFile` when it ends.
void run_tool(const std::shared_ptr<AppState>& state, const Json& args, ReplyFn& reply) {
  platform::ToolCommand command{args.at("program").get<std::string>(), {}};
  for (const auto& arg : string_list(args, "args")) command.args.push_back(arg.get<std::string>());
  auto spawned = platform::spawn_in_job(command, state->job);
  if (auto* error = std::get_if<std::string>(&spawned)) return reply(Reply::other(*error));
  auto child = std::make_shared<platform::ChildProcess>(std::move(std::get<platform::ChildProcess>(spawned)));
  std::string status_file = args.at("statusFile").get<std::string>();
  auto refused = state->workers.start([child, status_file] {
    auto status = child->wait();
    std::ofstream(status_file) << (std::holds_alternative<int>(status) ? std::to_string(std::get<int>(status))
                                                                      : std::get<std::string>(status));
  });
  reply(refused ? Reply::other(*refused) : Reply::success(nullptr));
}

// Stores `files` generated identification results of `tracks` tracks each, as a
// probe run would, so the Stream Selector can be measured on a large library.
void seed_library(const std::shared_ptr<AppState>& state, const Json& args, ReplyFn& reply) {
  static const char* const audio[] = {"en", "ja", "de", "fr"};
  static const char* const subtitles[] = {"en", "fr", "de", "es", "it", "pt-BR", "ja"};
  int count = args.value("files", 0);
  int tracks = args.value("tracks", 8);
  std::string folder = args.value("folder", std::string("/library/Show"));
  std::vector<ProbedFile> files;
  for (int index = 0; index < count; ++index) {
    char episode[16];
    std::snprintf(episode, sizeof episode, "S%02dE%02d", index / 100 + 1, index % 100 + 1);
    ProbedFile file;
    file.path = folder + "/" + episode + ".mkv";
    file.episode_name = episode;
    file.file_size_mb = 700;
    file.duration_ns = 1'500'000'000'000;
    for (int id = 0; id < tracks; ++id) {
      ProbedTrack& track = file.tracks.emplace_back();
      track.id = id;
      track.uid = std::to_string(9000 + id);
      bool is_audio = id >= 1 && id <= 2;
      track.track_type = id == 0 ? "video" : is_audio ? "audio" : "subtitles";
      track.language = id == 0 ? "und" : is_audio ? audio[(index + id) % 4] : subtitles[(index + id) % 7];
      if (id > 0) track.language_ietf = track.language_ietf_stored = track.language;
      track.codec = id == 0 ? "AVC/H.264/MPEG-4p10" : is_audio ? "AAC" : "SubRip/SRT";
      if (id == 0) track.name = episode;
      if (id <= 2) track.bitrate_bps = id == 0 ? 3'000'000 : 192'000;
    }
    files.push_back(std::move(file));
  }
  state->probe_results.replace(std::move(files));
  reply(Reply::success(nullptr));
}

// Times the writing of the stored results as JSON text, as get_probe_rows
// does it, so the benchmark can tell that part from the bridge's.
void time_probe_json(const std::shared_ptr<AppState>& state, ReplyFn& reply) {
  auto start = std::chrono::steady_clock::now();
  size_t bytes = state->probe_results.with([](const std::vector<ProbedFile>& files) { return probed_files_rows_json(files).size(); });
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  reply(Reply::success(Json{{"ms", took.count()}, {"bytes", bytes}}));
}

bool test_commands(const std::shared_ptr<AppState>& state, const std::string& name, const Json& args,
                   const ChannelDecoder& decode_channel, ReplyFn& reply) {
  if (name == "e2e_stream") stream(state, args, decode_channel, reply);
  else if (name == "e2e_run_tool") run_tool(state, args, reply);
  else if (name == "e2e_seed_library") seed_library(state, args, reply);
  else if (name == "e2e_time_probe_json") time_probe_json(state, reply);
  else return false;
  return true;
}

}  // namespace
}  // namespace tarnwick::e2e

int main(int argc, char** argv) {
  tarnwick::shell::RunOptions options;
  options.extra_commands = tarnwick::e2e::test_commands;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--page=", 7) == 0) options.main_page = argv[i] + 7;
    else if (std::strncmp(argv[i], "--notify-after-ms=", 18) == 0)
      options.notify_after = std::chrono::milliseconds(std::atoi(argv[i] + 18));
    else if (std::strcmp(argv[i], "--unique") == 0) options.unique_when_automated = true;
    else rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  return tarnwick::shell::run(int(rest.size()) - 1, rest.data(), options);
}
