#include "support/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/files.hpp"

namespace testing_support {

using tarnwick::Json;

namespace {
// Every harness a test starts identifies its files with the tools, so a
// cache left by one test never answers for another; the cache's own tests
// switch it on for themselves.
const bool probe_cache_off = ::setenv("TARNWICK_PROBE_CACHE", "off", 1) == 0;
}  // namespace

const Json& CliRun::reply(const std::string& command) const {
  for (const auto& line : lines) {
    if (line.contains("reply") && line["reply"] == command)
      return line.contains("ok") ? line["ok"] : line["err"];
  }
  static const Json missing = "no reply";
  ADD_FAILURE() << "no reply to " << command;
  return missing;
}

std::vector<Json> CliRun::events(uint64_t id) const {
  std::vector<Json> out;
  for (const auto& line : lines)
    if (line.contains("channel") && line["channel"] == id) out.push_back(line["event"]);
  return out;
}

CliRun run_cli(const std::vector<Json>& script, const fs::path& data_home, const fs::path& executable) {
  TempDir scratch;
  fs::path input = scratch / "input.jsonl";
  {
    std::ofstream out(input);
    for (const auto& line : script) out << line.dump() << '\n';
  }
  std::string command = "XDG_DATA_HOME='" + data_home.string() + "' XDG_STATE_HOME='" + (data_home / "state").string() +
                        "' '" + executable.string() +
                        "' invoke < '" + input.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  CliRun run;
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  int status = ::pclose(pipe);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    run.lines.push_back(Json::parse(line));
    run.texts.push_back(line);
  }
  return run;
}

Json call(const std::string& command, Json args) { return Json{{"cmd", command}, {"args", std::move(args)}}; }
Json channel_arg(uint64_t id) { return Json{{"$channel", id}}; }
Json wait_for(uint64_t id) { return Json{{"wait", id}}; }

}  // namespace testing_support
