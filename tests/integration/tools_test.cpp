/*
 * Starts real child processes through run_tool and checks the output or failure message that comes
 * back, how a ChildJob affects its tools, and which path find_tool gives. run_stub launches a
 * helper whose arguments script its output, exit code and running time, and outcome_text turns the
 * result into one string to compare. Tests that end processes learn their ids from pid files, and
 * has_ended reads /proc, so Linux is required.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/tools.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::helper_program;
using testing_support::TempDir;

namespace {

// The label "mkvmerge" is what appears in failure messages, not the stub's own name. The default
// argument is evaluated on each call, so runs without an explicit job do not share one.
std::variant<ToolOutput, ToolFailure> run_stub(std::vector<std::string> args,
                                               std::shared_ptr<ChildJob> job = std::make_shared<ChildJob>()) {
  return run_tool(ToolCommand{helper_program("tool_stub"), std::move(args)}, "mkvmerge", job);
}

std::string outcome_text(const std::variant<ToolOutput, ToolFailure>& outcome) {
  if (auto* out = std::get_if<ToolOutput>(&outcome)) return "ok:" + out->text;
  return "failed:" + std::get<ToolFailure>(outcome).message;
}

// Gone, or a zombie waiting for init to reap it.
bool has_ended(pid_t pid) {
  // The command name stands in parentheses and may itself contain spaces or brackets, so the last
  // ')' marks its end. In "4321 (tool_stub) Z 1" the state letter is two characters further on.
  std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// Gives up after 100 polls of 50 ms, about five seconds.
bool wait_until_gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (has_ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// Successful output comes back with its whitespace intact, while failure text is trimmed. Standard
// error wins over standard output, and if both are blank the message falls back to the exit code
// alone.
TEST(RunTool, MessagesForEveryOutcome) {
  struct Case { std::vector<std::string> args; std::string expected; };
  // In the byte cases, ff is never valid UTF-8 and becomes U+FFFD between "a" and "b". The byte c3
  // opens a two-byte sequence that 28 cannot continue, so only c3 is replaced and 28 stays as "(".
  for (const auto& [args, expected] : std::vector<Case>{
           {{"--out", "{\"a\":1}\n"}, "ok:{\"a\":1}\n"},
           {{}, "ok:"},
           {{"--out", " only stdout \n", "--exit", "1"}, "failed:only stdout (code 1)"},
           {{"--out", "out", "--err", "\n  the error  \n", "--exit", "2"}, "failed:the error (code 2)"},
           {{"--err", " \n", "--out", "\t", "--exit", "3"}, "failed:mkvmerge exited with code 3"},
           {{"--out-bytes", "61ff62"}, "ok:a\uFFFD" "b"},
           {{"--out-bytes", "c328", "--exit", "4"}, "failed:\uFFFD( (code 4)"},
       })
    EXPECT_EQ(outcome_text(run_stub(args)), expected);
}

TEST(RunTool, AbnormalEndIsANegativeCode) {
  TempDir dir;
  auto pid_file = dir / "pid";
  // run_stub blocks until the stub ends, so the signal has to come from another thread.
  std::thread killer([&] {
    // The stub writes its pid once it runs; a busy machine may take a while.
    for (int i = 0; i < 1500 && testing_support::read_file(pid_file).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The file may be seen before the whole number is in it; the pause lets the write finish
    // before it is parsed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid_t pid = std::stoi(testing_support::read_file(pid_file));
    ::kill(pid, SIGTERM);
  });
  auto outcome = run_stub({"--pid-file", pid_file.string(), "--sleep", "30"});
  killer.join();
  // SIGTERM is signal 15, reported as its negative to stay apart from ordinary exit codes.
  EXPECT_EQ(outcome_text(outcome), "failed:mkvmerge exited with code -15");
}

TEST(RunTool, MissingProgramGivesTheLaunchMessage) {
  auto outcome = run_tool(ToolCommand{"/nonexistent/mkvmerge", {"--identify"}}, "mkvmerge",
                          std::make_shared<ChildJob>());
  EXPECT_EQ(outcome_text(outcome), "failed:mkvmerge launch failed: No such file or directory");
}

// A pipe holds far less than 8 MB, so the stub would block on writing unless its standard error is
// drained while it runs.
TEST(RunTool, LargeStandardErrorDoesNotStall) {
  auto outcome = run_stub({"--err-mb", "8", "--out", "done"});
  EXPECT_EQ(outcome_text(outcome), "ok:done");
}

TEST(ChildJob, ClosingEndsRunningToolsWithStatusTwo) {
  auto job = std::make_shared<ChildJob>();
  std::thread closer([job] {
    // Leaves the stub time to start, so that the close meets a running tool.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job->close();
  });
  auto started = std::chrono::steady_clock::now();
  auto outcome = run_stub({"--sleep", "30"}, job);
  closer.join();
  EXPECT_EQ(outcome_text(outcome), "failed:mkvmerge exited with code 2");
  // Well under the stub's 30 seconds, which shows that the close ended it and not its own timer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  job->close();  // a second close does nothing
  EXPECT_TRUE(job->closed());
}

TEST(ChildJob, ToolsStartedAfterCloseRunOutsideIt) {
  auto job = std::make_shared<ChildJob>();
  job->close();
  EXPECT_EQ(outcome_text(run_stub({"--out", "still runs"}, job)), "ok:still runs");
}

TEST(ChildJob, ToolsRunAtTheLowestPriority) {
  // The shell reports on itself through $$. On Linux 19 is the weakest niceness, and "idle" is the
  // I/O class served when no one else needs the disk.
  auto outcome = run_tool(ToolCommand{"/bin/sh", {"-c", "ps -o ni= -p $$; ionice -p $$"}}, "sh",
                          std::make_shared<ChildJob>());
  ASSERT_TRUE(std::holds_alternative<ToolOutput>(outcome)) << outcome_text(outcome);
  std::string text = std::get<ToolOutput>(outcome).text;
  EXPECT_NE(text.find("19"), std::string::npos) << text;
  EXPECT_NE(text.find("idle"), std::string::npos) << text;
}

// The forked child becomes job_host, which is given the stub's path and the pid file. SIGKILL
// leaves the host no chance to clean up, so the tool has to end without the host's help.
TEST(ChildJob, ToolDiesWithItsApplication) {
  TempDir dir;
  auto pid_file = dir / "tool.pid";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t host = ::fork();
  if (host == 0) {
    ::dup2(out[1], 1);
    ::execl(helper_program("job_host").c_str(), "job_host", helper_program("tool_stub").c_str(),
            pid_file.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char ready[6] = {};
  // Blocks until the host has written five bytes. The parent closed its own write end first;
  // otherwise a host that failed to start would leave this read waiting forever.
  ASSERT_EQ(::read(out[0], ready, 5), 5);
  ::close(out[0]);
  for (int i = 0; i < 200 && testing_support::read_file(pid_file).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t tool = std::stoi(testing_support::read_file(pid_file));
  // Signal 0 delivers nothing and only checks that the process exists, so its later absence proves
  // something.
  ASSERT_EQ(::kill(tool, 0), 0);

  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  EXPECT_TRUE(wait_until_gone(tool));
}

TEST(FindTool, PrefersTheFolderBesideTheExecutable) {
  // Never the search path: even with no such folder beside the test binary,
  // the tool is looked for there and nowhere else.
  EXPECT_EQ(find_tool("mkvmerge"), platform::executable_path()->parent_path() / "mkvtoolnix" / "mkvmerge");
}
