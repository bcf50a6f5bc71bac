// Tools in the job on Windows: the behaviours the POSIX tests of the tool
// runner and the job check, against the job object, suspended start and
// overlapped pipes.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/windows_system.hpp"
#include "support.hpp"

using namespace windows_tests;
using platform::ChildJob;
using platform::ToolCommand;

namespace {

std::string outcome_text(const std::variant<Finished, std::string>& outcome) {
  if (auto* error = std::get_if<std::string>(&outcome)) return "error:" + *error;
  const Finished& run = std::get<Finished>(outcome);
  return std::to_string(run.exit) + "|" + run.out + "|" + run.err;
}

uint32_t read_pid(const fs::path& pid_file) {
  std::string text = wait_for_file(pid_file);
  return text.empty() ? 0 : static_cast<uint32_t>(std::stoul(text));
}

}  // namespace

// What the tool runner builds its messages from: the exit code and both
// streams, byte for byte.
TEST(WindowsTool, CapturesExitCodeAndBothStreams) {
  struct Case { std::vector<std::string> args; std::string expected; };
  for (const auto& [args, expected] : std::vector<Case>{
           {{"--out", "{\"a\":1}\n"}, "0|{\"a\":1}\n|"},
           {{}, "0||"},
           {{"--out", " only stdout \n", "--exit", "1"}, "1| only stdout \n|"},
           {{"--out", "out", "--err", "\n  the error  \n", "--exit", "2"}, "2|out|\n  the error  \n"},
           {{"--err", " \n", "--out", "\t", "--exit", "3"}, "3|\t| \n"},
           {{"--out-bytes", "61ff62"}, "0|a\xff" "b|"},
           {{"--out", "Gr\u00f6\u00dfe \u2713 \u65e5\u672c"}, "0|Gr\u00f6\u00dfe \u2713 \u65e5\u672c|"},
           {{"--out", "progress\r", "--exit", "-1"}, "-1|progress\r|"},
       })
    EXPECT_EQ(outcome_text(run_tool(args)), expected);
}

TEST(WindowsTool, LargeStandardErrorDoesNotStall) {
  auto outcome = run_tool({"--err-mb", "8", "--out", "done"});
  ASSERT_TRUE(std::holds_alternative<Finished>(outcome)) << outcome_text(outcome);
  EXPECT_EQ(std::get<Finished>(outcome).out, "done");
  EXPECT_EQ(std::get<Finished>(outcome).err.size(), 8u << 20);
}

TEST(WindowsTool, MissingProgramGivesTheSystemsText) {
  TempDir dir;
  auto outcome = run_command(ToolCommand{dir / "mkvmerge.exe", {"--identify"}}, std::make_shared<ChildJob>());
  EXPECT_EQ(outcome_text(outcome), "error:" + platform::windows::system_error_text(ERROR_FILE_NOT_FOUND));
}

// Spaces and letters beyond ASCII in the program's own path.
TEST(WindowsTool, ProgramPathWithSpacesAndNonAsciiLetters) {
  TempDir dir;
  fs::path folder = dir / utf8_path("Tools f\u00fcr \u65e5\u672c");
  fs::create_directories(folder);
  fs::path program = folder / utf8_path("mkv merge \u00e9.exe");
  fs::copy_file(helper("win_tool"), program);
  EXPECT_EQ(outcome_text(run_command(ToolCommand{program, {"--out", "ran"}}, std::make_shared<ChildJob>())), "0|ran|");
}

// Tools started on other threads meanwhile must not inherit this tool's pipe
// ends: one that did would hold its output open, and the reading would last
// as long as that other tool (here five minutes, so the long tools would be gone
// by the time the short runs end).
TEST(WindowsTool, ConcurrentToolsDoNotHoldEachOthersPipes) {
  TempDir dir;
  auto job = std::make_shared<ChildJob>();
  std::atomic<bool> stop{false};
  std::vector<platform::ChildProcess> long_tools;
  std::vector<fs::path> pid_files;
  std::thread starter([&] {
    for (int i = 0; !stop && i < 20; ++i) {
      pid_files.push_back(dir / ("long-" + std::to_string(i)));
      auto spawned = platform::spawn_in_job(
          ToolCommand{helper("win_tool"), {"--pid-file", pid_files.back().string(), "--sleep", "300"}}, job);
      if (auto* child = std::get_if<platform::ChildProcess>(&spawned)) long_tools.push_back(std::move(*child));
    }
  });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(outcome_text(run_tool({"--out", "short"}, job)), "0|short|");
  stop = true;
  starter.join();
  ASSERT_FALSE(pid_files.empty());
  for (const auto& pid_file : pid_files) EXPECT_TRUE(platform::process_alive(read_pid(pid_file))) << pid_file;
  job->close();
  for (auto& tool : long_tools) EXPECT_EQ(tool.read_output([](auto, auto) {}), std::nullopt);
  for (auto& tool : long_tools) EXPECT_EQ(std::get<int>(tool.wait()), 2);
}

// A second wait gives an error instead of waiting on the handle value that
// also names our own process.
TEST(WindowsTool, SecondWaitFailsAtOnce) {
  auto spawned = platform::spawn_in_job(ToolCommand{helper("win_tool"), {"--exit", "7"}}, nullptr);
  ASSERT_TRUE(std::holds_alternative<platform::ChildProcess>(spawned)) << std::get<std::string>(spawned);
  auto& child = std::get<platform::ChildProcess>(spawned);
  EXPECT_EQ(child.read_output([](auto, auto) {}), std::nullopt);
  EXPECT_EQ(std::get<int>(child.wait()), 7);
  EXPECT_TRUE(std::holds_alternative<std::string>(child.wait()));
}

TEST(ChildJob, ClosingEndsRunningToolsWithStatusTwo) {
  TempDir dir;
  auto pid_file = dir / "pid";
  auto job = std::make_shared<ChildJob>();
  std::thread closer([&] {
    read_pid(pid_file);  // the tool is running
    job->close();
  });
  auto outcome = run_tool({"--pid-file", pid_file.string(), "--sleep", "30", "--out", "not reached"}, job);
  closer.join();
  EXPECT_EQ(outcome_text(outcome), "2||");
  job->close();  // a second close does nothing
  EXPECT_TRUE(job->closed());
}

TEST(ChildJob, ToolsStartedAfterCloseRunOutsideIt) {
  auto job = std::make_shared<ChildJob>();
  job->close();
  EXPECT_EQ(outcome_text(run_tool({"--report-job", "--out", " still runs"}, job)), "0|in job: no still runs|");
  EXPECT_EQ(outcome_text(run_tool({"--report-job"}, nullptr)), "0|in job: no|");
}

// The tool is created suspended and assigned before its first instruction:
// even the C runtime's start-up already finds it in the job.
TEST(ChildJob, ToolRunsNoCodeOutsideTheJob) {
  EXPECT_EQ(outcome_text(run_tool({"--report-job"})), "0|in job: yes|");
}

TEST(ChildJob, ToolsRunAtIdlePriority) {
  EXPECT_EQ(outcome_text(run_tool({"--report-priority"})), "0|idle|");
}

// The application killed outright: the system closes its handles, the last
// handle of the job goes, and kill-on-close ends the tool.
TEST(ChildJob, ToolDiesWithItsApplication) {
  TempDir dir;
  auto pid_file = dir / "tool.pid";
  std::wstring line = L"\"" + helper("job_host").native() + L"\" \"" + helper("win_tool").native() + L"\" \"" +
                      pid_file.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(::CreateProcessW(helper("job_host").c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &host));
  ::CloseHandle(host.hThread);
  uint32_t tool_pid = read_pid(pid_file);
  ASSERT_NE(tool_pid, 0u);
  HANDLE tool = ::OpenProcess(SYNCHRONIZE, FALSE, tool_pid);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(::WaitForSingleObject(tool, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ::TerminateProcess(host.hProcess, 9);
  ::WaitForSingleObject(host.hProcess, INFINITE);
  ::CloseHandle(host.hProcess);
  // Bounded only so a fault fails instead of hanging; the tool would sleep 60 s.
  EXPECT_EQ(::WaitForSingleObject(tool, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(tool);
}

TEST(ProcessAlive, LiveAndEndedProcesses) {
  EXPECT_TRUE(platform::process_alive(platform::current_process_id()));
  EXPECT_FALSE(platform::process_alive(0));

  TempDir dir;
  auto pid_file = dir / "pid";
  auto job = std::make_shared<ChildJob>();
  bool alive_while_running = false;
  std::thread watcher([&] {
    alive_while_running = platform::process_alive(read_pid(pid_file));
    job->close();
  });
  auto outcome = run_tool({"--pid-file", pid_file.string(), "--sleep", "30"}, job);
  watcher.join();
  EXPECT_EQ(outcome_text(outcome), "2||");
  EXPECT_TRUE(alive_while_running);
  // Its handles are closed: the id names nothing now.
  EXPECT_FALSE(platform::process_alive(read_pid(pid_file)));
}
