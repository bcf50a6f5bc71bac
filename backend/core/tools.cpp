#include "core/tools.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/json.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

fs::path find_tool(std::string_view file_name) {
  auto self = platform::executable_path();
  fs::path folder = self && self->has_parent_path() ? self->parent_path() : fs::path();
  return folder / "mkvtoolnix" / file_name;
}

std::string path_argument(const fs::path& path) {
  const std::string& text = path.native();
  return text.starts_with('-') || text.starts_with('@') ? "./" + text : text;
}

std::variant<OptionsFile, std::string> OptionsFile::write(const std::vector<std::string>& args) {
  Json list = Json::array();
  for (const auto& arg : args) {
    // JSON holds text only; such a value has no faithful spelling in the file.
    if (!is_valid_utf8(arg)) return "tool argument is not valid UTF-8: " + short_prefix(arg);
    list.push_back(arg);
  }
  fs::path path = new_temporary_file_path("options", "json");
  if (auto error = write_new_file(path, list.dump())) return "failed to write the options file: " + *error;
  return OptionsFile(std::move(path));
}

OptionsFile::OptionsFile(OptionsFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

OptionsFile::~OptionsFile() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove(path_, ignored);
}

std::string OptionsFile::argument() const { return "@" + path_.string(); }

namespace {

// Reads both pipes to their ends with poll, so neither can fill and stall
// the tool. False on a read error.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buffer[65536];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open;
      }
    }
  }
  return true;
}

std::string failure_text(std::string_view display_name, int code, std::string_view out,
                         std::string_view err) {
  for (std::string_view stream : {err, out}) {
    std::string decoded = utf8_lossy(stream);
    std::string_view trimmed = trim_unicode(decoded);
    if (!trimmed.empty()) return std::string(trimmed) + " (code " + std::to_string(code) + ")";
  }
  return std::string(display_name) + " exited with code " + std::to_string(code);
}

}  // namespace

std::variant<ToolOutput, ToolFailure> run_tool(const ToolCommand& command,
                                               std::string_view display_name,
                                               const std::shared_ptr<ChildJob>& job) {
  auto spawned = platform::spawn_in_job(command, job);
  if (auto* error = std::get_if<std::string>(&spawned))
    return ToolFailure{std::string(display_name) + " launch failed: " + *error};
  auto& child = std::get<platform::ChildProcess>(spawned);

  std::string out, err;
  drain(child.stdout_fd(), child.stderr_fd(), out, err);
  child.close_stdout();
  child.close_stderr();
  auto waited = child.wait();
  if (auto* error = std::get_if<std::string>(&waited))
    return ToolFailure{std::string(display_name) + " failed: " + *error};
  int code = std::get<int>(waited);
  if (code != 0) return ToolFailure{failure_text(display_name, code, out, err)};
  return ToolOutput{utf8_lossy(out)};
}

}  // namespace tarnwick
