/*
 * Runs the command line tool as a child process through the shell and turns its output into values
 * a test can check. A script of JSON values is written one to a line, fed to the tool's invoke
 * mode from a scratch file, and its output is parsed line by line for replies and events to be
 * looked up in. A single verb takes the shorter way: its arguments are quoted into one command,
 * and its output and errors are read back from files.
 */
#include "support/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/report.hpp"
#include "support/files.hpp"

namespace testing_support {

using tarnwick::Json;

namespace {
// Every harness a test starts identifies its files with the tools, so a
// cache left by one test never answers for another; the cache's own tests
// switch it on for themselves.
const bool probe_cache_off = ::setenv("TARNWICK_PROBE_CACHE", "off", 1) == 0;
}  // namespace

// Replies are matched by command name, so of two calls to the same command only the first answer
// is found. A missing reply fails the test without stopping it.
const Json& CliRun::reply(const std::string& command) const {
  for (const auto& line : lines) {
    if (line.contains("reply") && line["reply"] == command)
      return line.contains("ok") ? line["ok"] : line["err"];
  }
  // Static because the function returns a reference, which has to outlive the call.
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

RawCliRun run_harness(const std::string& input_text, const fs::path& data_home, const fs::path& executable) {
  TempDir scratch;
  fs::path input = scratch / "input.jsonl";
  write_file(input, input_text);
  std::string command = "XDG_DATA_HOME='" + data_home.string() + "' XDG_STATE_HOME='" + (data_home / "state").string() +
                        "' '" + executable.string() + "' invoke < '" + input.string() + "'";
  RawCliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, got);
  // pclose comes after the output is read to its end; it waits for the child and gives its status.
  // A child ended by a signal counts as -1.
  int status = ::pclose(pipe);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

CliRun run_cli(const std::vector<Json>& script, const fs::path& data_home, const fs::path& executable) {
  std::string input;
  for (const auto& line : script) input += line.dump() + '\n';
  RawCliRun raw = run_harness(input, data_home, executable);
  CliRun run;
  run.exit_status = raw.exit_status;
  std::istringstream stream(raw.output);
  // Both lists grow together, so texts[i] is the source of lines[i]. A line that is not JSON makes
  // the parse throw.
  for (std::string line; std::getline(stream, line);) {
    run.lines.push_back(Json::parse(line));
    run.texts.push_back(line);
  }
  return run;
}

Json call(const std::string& command, Json args) { return Json{{"cmd", command}, {"args", std::move(args)}}; }
Json channel_arg(uint64_t id) { return Json{{"$channel", id}}; }
Json wait_for(uint64_t id) { return Json{{"wait", id}}; }

std::vector<Json> VerbRun::json_lines() const {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(Json::parse(line));
  return lines;
}

// The command runs inside the scratch folder, so a relative path in the arguments is looked up
// there and not where the test runs. Without a cache given, the cache folder lies in the scratch
// folder too.
VerbRun run_verb(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& cache) {
  TempDir scratch;
  std::string cache_home = cache ? cache->string() : "./cache";
  std::string command = "cd '" + scratch.path().string() + "' && XDG_DATA_HOME=. XDG_STATE_HOME=./state XDG_CACHE_HOME='" +
                        cache_home + "' TMPDIR=. '" TARNWICK_CLI "'";
  for (const auto& arg : args) command += " " + tarnwick::cli::shell_word(arg);
  command += " > out 2> err";
  int raw = std::system(command.c_str());
  return VerbRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(scratch / "out"), read_file(scratch / "err")};
}

}  // namespace testing_support
