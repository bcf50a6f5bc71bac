#pragma once
// tarnwick-cli in a sandbox of its own, driven line by line, for tests that
// act while a run is under way.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"

extern char** environ;

namespace testing_support {

using tarnwick::Json;

// A run's own temporary folder and settings folder, so leftovers can be
// seen and parallel tests do not meet.
struct Sandbox {
  TempDir media;
  TempDir temp;
  TempDir data_home;
  fs::path program = TARNWICK_CLI;

  // Where the runs list their in-place edits under way.
  fs::path state_home() const { return data_home / "state"; }

  // A script calling tarnwick-cli with TMPDIR pointing into the sandbox;
  // `prefix` runs it under another user or with more environment.
  fs::path cli(const std::string& prefix = "") const {
    fs::path script = data_home / "cli.sh";
    write_file(script, "#!/bin/sh\nTMPDIR='" + temp.path().string() + "' XDG_STATE_HOME='" + state_home().string() +
                           "' exec " + prefix + " '" + program.string() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::others_read);
    return script;
  }
};

// tarnwick-cli running with its standard input and output piped, read line
// by line as JSON, for tests that act while a run is under way.
class LiveCli {
 public:
  // `program` with `args`; its environment is this process's, with the
  // "NAME=value" entries of `env` in place of those names.
  LiveCli(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> entries = env;
    auto overridden = [&](std::string_view entry) {
      return std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
        return entry.substr(0, entry.find('=') + 1) == std::string_view(mine).substr(0, mine.find('=') + 1);
      });
    };
    for (char** e = environ; *e; ++e)
      if (!overridden(*e)) entries.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = ::fdopen(out[0], "r");
  }
  // The harness (`invoke`) in `box`; `more_env` adds "NAME=value" entries.
  explicit LiveCli(const Sandbox& box, const std::vector<std::string>& more_env = {})
      : LiveCli(box.program, {"invoke"}, sandbox_env(box, more_env)) {}
  ~LiveCli() {
    if (pid_ > 0) kill_hard();
    close_input();
    if (output_) std::fclose(output_);
  }

  void send(const Json& line) {
    std::string text = line.dump() + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads lines until `match` holds for one; null at the end of the output.
  template <class Match>
  Json read_until(Match match) {
    char* line = nullptr;
    size_t size = 0;
    Json found;
    while (::getline(&line, &size, output_) > 0) {
      Json value = Json::parse(line);
      lines_.push_back(value);
      if (match(value)) {
        found = value;
        break;
      }
    }
    std::free(line);
    return found;
  }
  Json event_on(uint64_t channel, const std::function<bool(const Json&)>& match) {
    Json line =
        read_until([&](const Json& l) { return l.contains("channel") && l["channel"] == channel && match(l["event"]); });
    return line.is_null() ? line : line["event"];
  }
  Json reply_to(const std::string& command) {
    return read_until([&](const Json& l) { return l.contains("reply") && l["reply"] == command; });
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Closes standard input (the harness then runs the shutdown steps) and
  // waits for the end.
  int finish() {
    close_input();
    read_until([](const Json&) { return false; });
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Every line read so far.
  const std::vector<Json>& lines() const { return lines_; }

 private:
  static std::vector<std::string> sandbox_env(const Sandbox& box, std::vector<std::string> more_env) {
    // HOME too: the desktop Trash is the home's only for files on the home's
    // file system.
    std::vector<std::string> env = {"HOME=" + box.data_home.path().string(), "XDG_DATA_HOME=" + box.data_home.path().string(),
                                    "XDG_STATE_HOME=" + box.state_home().string(), "TMPDIR=" + box.temp.path().string()};
    env.insert(env.end(), more_env.begin(), more_env.end());
    return env;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
  std::vector<Json> lines_;
};

inline void identify_in(LiveCli& cli, const fs::path& scanned) {
  cli.send(call("scan", {{"paths", {scanned.string()}}}));
  cli.send(call("probe_files", {{"onEvent", channel_arg(1)}}));
  cli.event_on(1, [](const Json& e) { return e["type"] == "done"; });
}

}  // namespace testing_support
