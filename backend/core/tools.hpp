#pragma once
// Finding and running the MKVToolNix programs.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process.hpp"

namespace tarnwick {

using platform::ChildJob;
using platform::ToolCommand;

// "mkvtoolnix/<name>" beside the running executable, whether or not it is
// there (a missing tool then fails to launch). The search path is never used.
std::filesystem::path find_tool(std::string_view file_name);

struct ToolOutput {
  std::string text;
};
struct ToolFailure {
  std::string message;
};

// A file path as a tool argument: a relative path starting with "-" or "@"
// gets a leading "./", so a file name is never read as an option or as an
// options file ("@name" makes mkvmerge read its arguments from "name").
std::string path_argument(const std::filesystem::path& path);

// A tool's whole command line in a JSON options file, which mkvmerge reads
// literally: every element stays the value it is, so a title beginning with
// "@" or "--" can neither name a file of options nor become an option. The
// file is "tarnwick-options-<pid>-<n>.json" in the temporary folder and goes
// when its owner does.
class OptionsFile {
 public:
  // Writes `args`; gives the failure text when that is not possible.
  static std::variant<OptionsFile, std::string> write(const std::vector<std::string>& args);

  OptionsFile(OptionsFile&& other) noexcept;
  OptionsFile& operator=(OptionsFile&&) = delete;
  ~OptionsFile();

  // The one argument that hands the file to the tool: "@<path>".
  std::string argument() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit OptionsFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// What a finished tool left behind: its exit code (or why waiting for it
// failed), both output streams whole, and the error of a failed read.
struct ToolRun {
  std::variant<int, std::string> exit;
  std::string out;
  std::string err;
  std::optional<std::string> read_error;
};

// The one way a tool runs: inside `job`, both pipes drained together to
// their ends, each piece also handed to `on_output` as it arrives (progress).
// Gives the system's error text when the tool cannot be started.
std::variant<ToolRun, std::string> run_to_end(const ToolCommand& command, const std::shared_ptr<ChildJob>& job,
                                              const platform::OutputSink& on_output = {});

// Runs a tool to its end inside `job`. Exit
// code 0 gives standard output (lossy UTF-8, untrimmed); anything else gives
// one message naming the tool by `display_name`.
std::variant<ToolOutput, ToolFailure> run_tool(const ToolCommand& command,
                                               std::string_view display_name,
                                               const std::shared_ptr<ChildJob>& job);

}  // namespace tarnwick
