#include "platform/process.hpp"

#include <windows.h>

#include <mutex>
#include <system_error>
#include <utility>

#include "platform/windows_system.hpp"

namespace tarnwick::platform {

using windows::last_error_text;
using windows::system_error_text;

// The job object. Kill-on-close ends the tools when its last handle goes,
// which is also when the application dies; close() ends them first with exit
// status 2, the status a tool ended by the job reports.
struct JobMembers {
  std::mutex mutex;
  HANDLE job = nullptr;  // null once closed

  JobMembers() {
    job = ::CreateJobObjectW(nullptr, nullptr);  // not inheritable: no tool may hold it open
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  ~JobMembers() { close(); }

  // Under the lock, so close() cannot end the job between the check and the
  // assignment. A failed assignment leaves the tool outside, as after close.
  void add(HANDLE process) {
    std::lock_guard lock(mutex);
    if (job) ::AssignProcessToJobObject(job, process);
  }
  void close() {
    std::lock_guard lock(mutex);
    if (!job) return;
    ::TerminateJobObject(job, 2);
    ::CloseHandle(job);
    job = nullptr;
  }
};

std::shared_ptr<JobMembers> new_job_members() { return std::make_shared<JobMembers>(); }

void end_job_members(JobMembers& members) { members.close(); }

uint32_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_alive(uint32_t pid) {
  if (pid == 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // someone else's, but there
  DWORD code = 0;
  bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return alive;
}

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

void close_handle(HANDLE& handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Inheritable handles exist only while this is held, so a tool started on
// another thread never inherits the pipe ends of this one (and never keeps
// its output open after it has ended).
std::mutex& inheritance_mutex() {
  static std::mutex mutex;
  return mutex;
}

// An output pipe: our end reads overlapped, so both pipes are read together
// on one thread; the tool's end is inheritable. Anonymous pipes cannot be
// overlapped, hence a uniquely named one.
struct Pipe {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE write = INVALID_HANDLE_VALUE;

  std::optional<std::string> open() {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"\\\\.\\pipe\\tarnwick-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++);
    read = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                              65536, 0, nullptr);
    if (read == INVALID_HANDLE_VALUE) return last_error_text();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    write = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (write == INVALID_HANDLE_VALUE) return last_error_text();
    return std::nullopt;
  }
};

// The three standard handles of a tool, handed over by an explicit list so
// nothing else is inherited.
struct StartupInfo {
  STARTUPINFOEXW info{};
  std::vector<char> attributes;
  HANDLE handles[3];

  std::optional<std::string> prepare(HANDLE input, HANDLE output, HANDLE error) {
    handles[0] = input;
    handles[1] = output;
    handles[2] = error;
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input;
    info.StartupInfo.hStdOutput = output;
    info.StartupInfo.hStdError = error;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error_text();
    info.lpAttributeList = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                     nullptr))
      return last_error_text();
    return std::nullopt;
  }
  ~StartupInfo() {
    if (info.lpAttributeList) ::DeleteProcThreadAttributeList(info.lpAttributeList);
  }
};

// Starts the tool suspended, at idle priority, without a window, its input
// the null device and its output the pipes' write ends (closed here once the
// tool holds them).
std::variant<PROCESS_INFORMATION, std::string> create_suspended(const ToolCommand& command, Pipe& out,
                                                                Pipe& err) {
  std::lock_guard lock(inheritance_mutex());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
  std::optional<std::string> error;
  if (null_input == INVALID_HANDLE_VALUE) error = last_error_text();
  if (!error) error = out.open();
  if (!error) error = err.open();
  PROCESS_INFORMATION started{};
  if (!error) {
    StartupInfo startup;
    error = startup.prepare(null_input, out.write, err.write);
    std::wstring line = windows::command_line(command.program, command.args);
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | IDLE_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT;
    if (!error && !::CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                    nullptr, nullptr, &startup.info.StartupInfo, &started))
      error = last_error_text();
  }
  for (HANDLE* handle : {&null_input, &out.write, &err.write}) close_handle(*handle);
  if (error) {
    close_handle(out.read);
    close_handle(err.read);
    return *error;
  }
  return started;
}

}  // namespace

struct Spawner {
  static std::variant<ChildProcess, std::string> spawn(const ToolCommand& command,
                                                       const std::shared_ptr<ChildJob>& job) {
    Pipe out, err;
    auto created = create_suspended(command, out, err);
    if (auto* error = std::get_if<std::string>(&created)) return std::move(*error);
    auto& started = std::get<PROCESS_INFORMATION>(created);

    // Into the job while its only thread is still suspended: no tool code
    // has run outside it. After close() the job is gone and the tool runs
    // outside any job.
    std::shared_ptr<JobMembers> members = job ? job->handle_.load() : nullptr;
    if (members) members->add(started.hProcess);
    // The creation flag already asks for idle priority; Wine ignores it, so
    // it is set once more while nothing runs yet.
    ::SetPriorityClass(started.hProcess, IDLE_PRIORITY_CLASS);
    ChildProcess child(static_cast<int>(started.dwProcessId), from_handle(out.read), from_handle(err.read),
                       nullptr);
    child.process_ = from_handle(started.hProcess);

    bool resumed = ::ResumeThread(started.hThread) != static_cast<DWORD>(-1);
    ::CloseHandle(started.hThread);
    if (!resumed) return std::string("failed to resume suspended child process");  // ~ChildProcess ends it
    return child;
  }
};

std::variant<ChildProcess, std::string> spawn_in_job(const ToolCommand& command,
                                                     const std::shared_ptr<ChildJob>& job) {
  return Spawner::spawn(command, job);
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (process_ == -1) return;
  if (!reaped_) {
    ::TerminateProcess(as_handle(process_), 1);  // fails harmlessly when it has ended
    wait();
  }
  if (process_ != -1) ::CloseHandle(as_handle(process_));
}

void ChildProcess::close_pipes() {
  for (std::intptr_t* pipe : {&out_pipe_, &err_pipe_}) {
    HANDLE handle = as_handle(*pipe);
    close_handle(handle);
    *pipe = -1;
  }
}

namespace {

// One pipe read overlapped. A read still pending when the reader goes is
// cancelled and waited for, so the system never writes into a freed buffer.
struct PipeReader {
  HANDLE pipe;
  OutputStream stream;
  OVERLAPPED overlapped{};
  bool pending = false;
  bool ended = false;
  char buffer[65536];

  PipeReader(std::intptr_t handle, OutputStream stream_)
      : pipe(as_handle(handle)), stream(stream_), ended(handle == -1) {
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~PipeReader() {
    if (pending) {
      DWORD ignored = 0;
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    }
    if (overlapped.hEvent) ::CloseHandle(overlapped.hEvent);
  }

  // Starts the next read; a read that completes at once still sets the
  // event, so every result is taken in finish().
  std::optional<std::string> start() {
    if (!overlapped.hEvent) return last_error_text();
    ::ResetEvent(overlapped.hEvent);
    if (::ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) || ::GetLastError() == ERROR_IO_PENDING) {
      pending = true;
      return std::nullopt;
    }
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      ended = true;
      return std::nullopt;
    }
    return last_error_text();
  }

  std::optional<std::string> finish(const OutputSink& sink) {
    DWORD got = 0;
    BOOL done = ::GetOverlappedResult(pipe, &overlapped, &got, FALSE);
    DWORD error = ::GetLastError();
    pending = false;
    if (done) {
      if (got > 0) sink(stream, std::string_view(buffer, got));
      return start();
    }
    if (error == ERROR_BROKEN_PIPE) {  // the tool's end is closed: all read
      ended = true;
      return std::nullopt;
    }
    return system_error_text(error);
  }
};

}  // namespace

std::optional<std::string> ChildProcess::read_output(const OutputSink& sink) {
  struct ClosePipes {
    ChildProcess& child;
    ~ClosePipes() { child.close_pipes(); }
  } close_pipes_on_return{*this};
  // Declared after the guard: pending reads are cancelled before the pipes close.
  PipeReader readers[2] = {{out_pipe_, OutputStream::standard_output}, {err_pipe_, OutputStream::standard_error}};
  for (auto& reader : readers)
    if (!reader.ended)
      if (auto error = reader.start()) return error;
  while (true) {
    HANDLE events[2];
    PipeReader* waiting[2];
    DWORD count = 0;
    for (auto& reader : readers)
      if (reader.pending) {
        events[count] = reader.overlapped.hEvent;
        waiting[count++] = &reader;
      }
    if (count == 0) return std::nullopt;
    DWORD signalled = ::WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (signalled >= WAIT_OBJECT_0 + count) return last_error_text();
    if (auto error = waiting[signalled - WAIT_OBJECT_0]->finish(sink)) return error;
  }
}

std::variant<int, std::string> ChildProcess::wait() {
  // -1 is also the pseudo-handle of our own process: never wait on it.
  if (process_ == -1) return system_error_text(ERROR_INVALID_HANDLE);
  HANDLE process = as_handle(process_);
  if (::WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return last_error_text();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return last_error_text();
  ::CloseHandle(process);
  process_ = -1;
  reaped_ = true;
  // Status codes such as 0xC0000005 read as negative numbers, as they do on
  // the system.
  return static_cast<int>(code);
}

std::optional<std::string> spawn_detached(const ToolCommand& command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::wstring line = windows::command_line(command.program, command.args);
  if (!::CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started))
    return last_error_text();
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return std::nullopt;
}

}  // namespace tarnwick::platform
