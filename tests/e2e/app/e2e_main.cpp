// tarnwick-e2e: the application with the test pages and a few test-only
// commands, for the end-to-end tests.
//
//   --page=PATH   the main window's page (default: the product's main page)
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/lifecycle.hpp"
#include "shell/app.hpp"

namespace tarnwick::e2e {
namespace {

Json string_list(const Json& args, const char* key) {
  Json list = args.value(key, Json::array());
  for (const auto& item : list)
    if (!item.is_string()) throw std::runtime_error(std::string(key) + " must hold strings");
  return list;
}

// Sends `count` numbered messages and then "done" from a worker thread.
void stream(const Json& args, const ChannelDecoder& decode_channel, ReplyFn& reply) {
  ChannelPtr channel = decode_channel(args.value("onEvent", Json()));
  if (!channel) return reply(Reply::plain_error("e2e_stream needs a channel"));
  int count = args.value("count", 0);
  std::thread([channel, count] {
    for (int n = 0; n < count; ++n) channel->send(Json{{"type", "item"}, {"n", n}});
    channel->send(Json{{"type", "done"}});
  }).detach();
  reply(Reply::success(nullptr));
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
  keep_worker(state->probe_thread, std::thread([child, status_file] {
                auto status = child->wait();
                std::ofstream(status_file) << (std::holds_alternative<int>(status) ? std::to_string(std::get<int>(status))
                                                                                  : std::get<std::string>(status));
              }));
  reply(Reply::success(nullptr));
}

bool test_commands(const std::shared_ptr<AppState>& state, const std::string& name, const Json& args,
                   const ChannelDecoder& decode_channel, ReplyFn& reply) {
  if (name == "e2e_stream") stream(args, decode_channel, reply);
  else if (name == "e2e_run_tool") run_tool(state, args, reply);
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
    else rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  return tarnwick::shell::run(int(rest.size()) - 1, rest.data(), options);
}
