#pragma once
// What the Windows platform tests share: the helper tools beside the test
// program, a tool run to its end, and a temporary folder.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace windows_tests {

namespace fs = std::filesystem;
namespace platform = tarnwick::platform;

inline fs::path helper(std::string_view name) {
  return platform::executable_path()->parent_path() / platform::program_file_name(name);
}

// A tool's end as the tool runner sees it: exit code and both streams whole.
struct Finished {
  int exit = -1;
  std::string out;
  std::string err;
};

// The tool's run, or the text of the error that kept it from starting,
// waiting or reading.
inline std::variant<Finished, std::string> run_command(const platform::ToolCommand& command,
                                          const std::shared_ptr<platform::ChildJob>& job) {
  auto spawned = platform::spawn_in_job(command, job);
  if (auto* error = std::get_if<std::string>(&spawned)) return *error;
  auto& child = std::get<platform::ChildProcess>(spawned);
  Finished result;
  auto read_error = child.read_output([&](platform::OutputStream stream, std::string_view piece) {
    (stream == platform::OutputStream::standard_output ? result.out : result.err).append(piece);
  });
  if (read_error) return "read: " + *read_error;
  auto exit = child.wait();
  if (auto* error = std::get_if<std::string>(&exit)) return "wait: " + *error;
  result.exit = std::get<int>(exit);
  return result;
}

inline std::variant<Finished, std::string> run_tool(std::vector<std::string> args,
                                               std::shared_ptr<platform::ChildJob> job =
                                                   std::make_shared<platform::ChildJob>()) {
  return run_command(platform::ToolCommand{helper("win_tool"), std::move(args)}, job);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Polls for a file a tool writes when it has started; empty after ten
// seconds without it.
inline std::string wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    std::string text = read_file(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = platform::temp_dir() /
            ("tarnwick-windows-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const fs::path& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A path from UTF-8 text (a narrow string would be read in the ANSI code page).
inline fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace windows_tests
