#pragma once
// Child processes and the job that holds them. Every MKVToolNix run goes
// through spawn_in_job so that closing the job, or the death of the
// application, ends it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick::platform {

struct JobMembers;  // the processes currently held by a job

// Each system's side: a new, empty job, and ending every process in one
// (nothing started afterwards joins it).
std::shared_ptr<JobMembers> new_job_members();
void end_job_members(JobMembers& members);

// Holds every tool process. Closing it kills the processes still in it; they
// then report exit status 2. Tools also die with the application, even when
// it is killed outright (on Linux the kernel signals them when their parent
// goes; on Windows the job object ends them when its last handle closes).
class ChildJob {
 public:
  ChildJob() : handle_(new_job_members()) {}
  ~ChildJob() { close(); }
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  // Idempotent; processes started afterwards stay outside any job.
  void close() {
    closed_.store(true);
    std::shared_ptr<JobMembers> members = handle_.exchange(nullptr);
    if (members) end_job_members(*members);
  }
  bool closed() const { return closed_.load(); }

 private:
  friend class ChildProcess;
  friend struct Spawner;
  std::atomic<std::shared_ptr<JobMembers>> handle_;
  std::atomic<bool> closed_{false};
};

enum class OutputStream { standard_output, standard_error };

// Takes each piece of a tool's output as it arrives.
using OutputSink = std::function<void(OutputStream, std::string_view)>;

// A running tool with its output pipes. Reaps the process when destroyed
// (killing it first if it was never waited for).
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(other.pid_),
        out_pipe_(std::exchange(other.out_pipe_, -1)),
        err_pipe_(std::exchange(other.err_pipe_, -1)),
        reaped_(std::exchange(other.reaped_, true)),
        members_(std::move(other.members_)),
        process_(std::exchange(other.process_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // Reads both output streams together until each ends, handing every piece
  // to `sink` as it arrives, so neither pipe can fill and stall the tool.
  // Closes both pipes on every path (a tool still writing then ends instead
  // of blocking). Gives the system's error text when a read fails.
  std::optional<std::string> read_output(const OutputSink& sink);

  // Waits for the end and returns the exit code: the tool's own status, the
  // job's exit code when the job ended it, or minus the signal number for
  // any other abnormal end. A failed wait gives the system's error text.
  std::variant<int, std::string> wait();

 private:
  friend struct Spawner;
  ChildProcess(int pid, std::intptr_t out_pipe, std::intptr_t err_pipe, std::shared_ptr<JobMembers> members)
      : pid_(pid), out_pipe_(out_pipe), err_pipe_(err_pipe), members_(std::move(members)) {}
  void close_pipes();
  int pid_;
  std::intptr_t out_pipe_;  // the system's handles for the read ends
  std::intptr_t err_pipe_;
  bool reaped_ = false;
  std::shared_ptr<JobMembers> members_;
  std::intptr_t process_ = -1;  // the process handle, on systems where the id alone holds nothing
};

struct ToolCommand {
  std::filesystem::path program;  // run as given, never looked up on PATH
  std::vector<std::string> args;
};

// Starts `command` with standard input from the null device and both output
// streams piped, at the lowest CPU and I/O priority, inside `job`. The child
// is held at a gate until it is in the job, so no tool code runs outside it.
// Gives the system's error text when the program cannot be started.
std::variant<ChildProcess, std::string> spawn_in_job(const ToolCommand& command,
                                                     const std::shared_ptr<ChildJob>& job);

// Starts an ordinary program that outlives the application (no job, no
// pipes, own priority) and forgets it. Gives the error text on failure.
std::optional<std::string> spawn_detached(const ToolCommand& command);

uint32_t current_process_id();
bool process_alive(uint32_t pid);

// The system's description of an error number.
inline std::string error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace tarnwick::platform
