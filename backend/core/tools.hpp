#pragma once
// Finding and running the MKVToolNix programs.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/process.hpp"

namespace tarnwick {

using platform::ChildJob;
using platform::ToolCommand;

// "mkvtoolnix/<name>" beside the running executable when it exists, else
// the source tree's tools/bundle/<name>. The search path is never used.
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

// Runs a tool to its end inside `job`, draining both pipes together. Exit
// code 0 gives standard output (lossy UTF-8, untrimmed); anything else gives
// one message naming the tool by `display_name`.
std::variant<ToolOutput, ToolFailure> run_tool(const ToolCommand& command,
                                               std::string_view display_name,
                                               const std::shared_ptr<ChildJob>& job);

}  // namespace tarnwick
