#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace tarnwick::platform {

// The POSIX counterpart of a job object: the pids of the tools in the job,
// each with a note of whether closing the job killed it.
struct JobMembers {
  std::mutex mutex;
  bool closed = false;
  std::unordered_map<int, bool> killed_by_job;

  bool add(int pid) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    killed_by_job[pid] = false;
    return true;
  }
  // Forgets `pid`; true when the job killed it.
  bool remove(int pid) {
    std::lock_guard lock(mutex);
    auto found = killed_by_job.find(pid);
    if (found == killed_by_job.end()) return false;
    bool killed = found->second;
    killed_by_job.erase(found);
    return killed;
  }
  // Members are only forgotten before they are reaped, so every pid here
  // still names our own child and cannot have been reused.
  void kill_all() {
    std::lock_guard lock(mutex);
    closed = true;
    for (auto& [pid, killed] : killed_by_job) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
};

std::shared_ptr<JobMembers> new_job_members() { return std::make_shared<JobMembers>(); }

void end_job_members(JobMembers& members) { members.kill_all(); }

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_alive(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// argv for execv, built before fork: the child may only make
// async-signal-safe calls.
struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit Argv(const ToolCommand& command) {
    storage.push_back(command.program.string());
    storage.insert(storage.end(), command.args.begin(), command.args.end());
    for (auto& item : storage) pointers.push_back(item.data());
    pointers.push_back(nullptr);
  }
};

[[noreturn]] void child_fail(int report_fd) {
  int error = errno;
  ssize_t ignored = ::write(report_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &standard, nullptr);
}

constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioWhoProcess = 1;

}  // namespace

struct Spawner {
  static std::variant<ChildProcess, std::string> spawn(const ToolCommand& command,
                                                       const std::shared_ptr<ChildJob>& job) {
    Argv argv(command);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return error_text(errno);
    Pipe out, err, gate, report;
    if (!out.open() || !err.open() || !gate.open() || !report.open()) {
      int error = errno;
      for (int* fd : {&null_fd, &out.read, &out.write, &err.read, &err.write, &gate.read,
                      &gate.write, &report.read, &report.write})
        close_fd(*fd);
      return error_text(error);
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Die with the application: the kernel sends SIGKILL when the thread
      // that started us ends, which is the worker waiting for us.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::setpriority(PRIO_PROCESS, 0, 19);
      ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
      reset_signals();
      if (::dup2(null_fd, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(err.write, 2) < 0)
        child_fail(report.write);
      char go = 0;
      if (::read(gate.read, &go, 1) != 1) ::_exit(1);  // the parent gave up on us
      ::execv(argv.pointers[0], argv.pointers.data());
      child_fail(report.write);
    }
    int fork_error = errno;
    for (int* fd : {&null_fd, &out.write, &err.write, &gate.read, &report.write}) close_fd(*fd);
    if (pid < 0) {
      for (int* fd : {&out.read, &err.read, &gate.write, &report.read}) close_fd(*fd);
      return error_text(fork_error);
    }

    std::shared_ptr<JobMembers> members = job ? job->handle_.load() : nullptr;
    if (members && !members->add(pid)) members = nullptr;  // closed meanwhile: outside any job
    ChildProcess child(pid, out.read, err.read, members);

    char go = 1;
    bool released = ::write(gate.write, &go, 1) == 1;
    close_fd(gate.write);
    if (!released) {
      close_fd(report.read);
      return std::string("failed to resume suspended child process");
    }
    int exec_error = 0;
    ssize_t got;
    do got = ::read(report.read, &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    close_fd(report.read);
    if (got == sizeof exec_error) return error_text(exec_error);  // ~ChildProcess reaps it
    return child;
  }
};

std::variant<ChildProcess, std::string> spawn_in_job(const ToolCommand& command,
                                                     const std::shared_ptr<ChildJob>& job) {
  return Spawner::spawn(command, job);
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void ChildProcess::close_pipes() {
  for (std::intptr_t* pipe : {&out_pipe_, &err_pipe_}) {
    int fd = static_cast<int>(*pipe);
    close_fd(fd);
    *pipe = -1;
  }
}

std::optional<std::string> ChildProcess::read_output(const OutputSink& sink) {
  struct ClosePipes {
    ChildProcess& child;
    ~ClosePipes() { child.close_pipes(); }
  } close_pipes_on_return{*this};
  pollfd fds[2] = {{static_cast<int>(out_pipe_), POLLIN, 0}, {static_cast<int>(err_pipe_), POLLIN, 0}};
  const OutputStream streams[2] = {OutputStream::standard_output, OutputStream::standard_error};
  char buffer[65536];
  int open = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return error_text(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sink(streams[i], std::string_view(buffer, static_cast<size_t>(got)));
      } else if (got == 0) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open;
      } else if (errno != EINTR) {
        return error_text(errno);
      }
    }
  }
  return std::nullopt;
}

std::variant<int, std::string> ChildProcess::wait() {
  // Wait without reaping first, so the pid stays ours while the job may
  // still signal it; forget it in the job, then reap.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return error_text(errno);
  }
  bool killed_by_job = members_ && members_->remove(pid_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return error_text(errno);
  }
  reaped_ = true;
  if (killed_by_job) return 2;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

std::optional<std::string> spawn_detached(const ToolCommand& command) {
  Argv argv(command);
  Pipe report;
  if (!report.open()) return error_text(errno);
  // Double fork: the player is re-parented to init and never becomes our
  // zombie, and it is not tied to our lifetime.
  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    reset_signals();
    if (::fork() != 0) ::_exit(0);
    ::execv(argv.pointers[0], argv.pointers.data());
    child_fail(report.write);
  }
  int fork_error = errno;
  close_fd(report.write);
  if (middle < 0) {
    close_fd(report.read);
    return error_text(fork_error);
  }
  ::waitpid(middle, nullptr, 0);
  int exec_error = 0;
  ssize_t got = ::read(report.read, &exec_error, sizeof exec_error);
  close_fd(report.read);
  if (got == sizeof exec_error) return error_text(exec_error);
  return std::nullopt;
}

}  // namespace tarnwick::platform
