#pragma once
// Runs tarnwick-cli invoke on a script of JSON lines and collects its answer.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace testing_support {

// The harness's raw answer to raw input lines.
struct RawCliRun {
  std::string output;
  int exit_status = -1;
};
RawCliRun run_harness(const std::string& input_text, const std::filesystem::path& data_home,
                      const std::filesystem::path& executable = TARNWICK_CLI);

struct CliRun {
  std::vector<tarnwick::Json> lines;
  std::vector<std::string> texts;  // the same lines as the harness wrote them
  int exit_status = -1;

  // The "ok" or "err" member of the first reply to `command`.
  const tarnwick::Json& reply(const std::string& command) const;
  // Every event sent on channel `id`, in order.
  std::vector<tarnwick::Json> events(uint64_t id) const;
};

// `data_home` becomes XDG_DATA_HOME (settings are read from there) and
// `data_home`/state XDG_STATE_HOME (the registry of edits under way);
// `executable` is the harness to run (a copy with its own tools, say).
CliRun run_cli(const std::vector<tarnwick::Json>& script, const std::filesystem::path& data_home,
               const std::filesystem::path& executable = TARNWICK_CLI);

// A verb's whole run: its exit status and what it wrote.
struct VerbRun {
  int status = -1;
  std::string out;
  std::string err;
  // The lines of standard output read as JSON.
  std::vector<tarnwick::Json> json_lines() const;
};

// Runs tarnwick-cli with `args` to its end, in a sandbox of its own; runs
// given one `cache` share what the probe remembers.
VerbRun run_verb(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& cache = std::nullopt);

tarnwick::Json call(const std::string& command, tarnwick::Json args = tarnwick::Json::object());
tarnwick::Json channel_arg(uint64_t id);
tarnwick::Json wait_for(uint64_t id);

}  // namespace testing_support
