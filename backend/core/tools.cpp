/*
 * Locates the tools, shapes their arguments and runs them as child processes. Arguments may travel
 * in a JSON options file that its owning object deletes on destruction, so that object must
 * outlive the run that reads it. A run spawns the child, drains its output and then waits for its
 * exit, and each stage that can fail hands back a message in place of a result. The simpler way to
 * run a tool reduces all this to standard output or one failure text.
 */
#include "core/tools.hpp"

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
  return (self ? self->parent_path() : fs::path()) / "mkvtoolnix" / file_name;
}

std::string path_argument(const fs::path& path) {
  const std::string& text = path.native();
  // "-a.mkv" becomes "./-a.mkv"; "/x/-a.mkv" stays as it is, since only the first character
  // matters.
  return text.starts_with('-') || text.starts_with('@') ? "./" + text : text;
}

std::variant<OptionsFile, std::string> OptionsFile::write(const std::vector<std::string>& args) {
  Json list = Json::array();
  // All arguments are checked before a file is made, so a rejected list leaves nothing on disk.
  for (const auto& arg : args) {
    // JSON holds text only; such a value has no faithful spelling in the file.
    if (!is_valid_utf8(arg)) return "tool argument is not valid UTF-8: " + short_prefix(arg);
    list.push_back(arg);
  }
  fs::path path = new_temporary_file_path("options", "json");
  if (auto error = write_new_file(path, list.dump())) return "failed to write the options file: " + *error;
  return OptionsFile(std::move(path));
}

// The source is left with an empty path, which its destructor skips; otherwise the file would
// vanish while the new owner still needs it.
OptionsFile::OptionsFile(OptionsFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

OptionsFile::~OptionsFile() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove(path_, ignored);
}

std::string OptionsFile::argument() const { return "@" + path_.string(); }

namespace {

std::string failure_text(std::string_view display_name, int code, std::string_view out,
                         std::string_view err) {
  // Standard error is asked first, and standard output speaks only when the other is blank. "bad
  // file\n" on standard error with code 2 gives "bad file (code 2)".
  for (std::string_view stream : {err, out}) {
    std::string decoded = utf8_lossy(stream);
    std::string_view trimmed = trim_unicode(decoded);
    if (!trimmed.empty()) return std::string(trimmed) + " (code " + std::to_string(code) + ")";
  }
  return std::string(display_name) + " exited with code " + std::to_string(code);
}

}  // namespace

std::variant<ToolRun, std::string> run_to_end(const ToolCommand& command, const std::shared_ptr<ChildJob>& job,
                                              const platform::OutputSink& on_output) {
  auto spawned = platform::spawn_in_job(command, job);
  if (auto* error = std::get_if<std::string>(&spawned)) return std::move(*error);
  auto& child = std::get<platform::ChildProcess>(spawned);
  ToolRun run;
  // Draining comes before waiting, because a child blocked on a full pipe would never exit. A read
  // error is kept in the result instead of returned, so the child is still waited for.
  run.read_error = child.read_output([&](platform::OutputStream stream, std::string_view piece) {
    (stream == platform::OutputStream::standard_output ? run.out : run.err).append(piece);
    if (on_output) on_output(stream, piece);
  });
  run.exit = child.wait();
  return run;
}

std::variant<ToolOutput, ToolFailure> run_tool(const ToolCommand& command,
                                               std::string_view display_name,
                                               const std::shared_ptr<ChildJob>& job) {
  auto ran = run_to_end(command, job);
  if (auto* error = std::get_if<std::string>(&ran))
    return ToolFailure{std::string(display_name) + " launch failed: " + *error};
  auto& run = std::get<ToolRun>(ran);
  if (auto* error = std::get_if<std::string>(&run.exit))
    return ToolFailure{std::string(display_name) + " failed: " + *error};
  int code = std::get<int>(run.exit);
  // Any code but 0 counts as failure here; a caller that accepts others has to use run_to_end and
  // judge run.exit itself.
  if (code != 0) return ToolFailure{failure_text(display_name, code, run.out, run.err)};
  return ToolOutput{utf8_lossy(run.out)};
}

}  // namespace tarnwick
