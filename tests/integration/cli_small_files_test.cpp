// Hostile stand-ins for the small files the verbs read (a rules file, a plan):
// each run ends by itself with an error naming the file, within a bound of
// time and memory, and leaves the media as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/files.hpp"
#include "support/media.hpp"

using namespace testing_support;

// posix_spawn takes the child's environment as an argument. POSIX leaves this declaration to the
// program, and run_bounded walks the array to copy what the child may inherit.
extern char** environ;

namespace {

// Far above what any run here needs, far below what a read of /dev/zero takes.
constexpr auto kTimeBound = std::chrono::seconds(30);
// 512u << 20 is 536,870,912, which still fits an unsigned 32-bit int. The bound is held against
// resident memory, not address space, so a large mapping that is not touched does not count.
constexpr uint64_t kMemoryBound = 512u << 20;

struct BoundedRun {
  // Stays -1 when the child is killed here or ends by a signal, so it cannot be mistaken for a
  // real exit status, which lies between 0 and 255.
  int status = -1;
  std::string killed_for;  // "time" or "memory" when it had to be killed
  std::string out, err;
};

// Linux gives sizes in statm as pages, total first and resident second, so 1000 resident pages of
// 4096 bytes come out as 4,096,000. If the file cannot be opened, both reads fail and the result
// is 0, which does not trip the memory bound.
uint64_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// tarnwick-cli `args` in a sandbox of its own, killed when it outlives the
// time bound or outgrows the memory bound.
BoundedRun run_bounded(const std::vector<std::string>& args, const TempDir& scratch) {
  // The first word serves both as argv[0] and as the path to start. posix_spawn does not search
  // PATH, unlike posix_spawnp.
  std::vector<std::string> words = {TARNWICK_CLI};
  words.insert(words.end(), args.begin(), args.end());
  // The sandbox's own values go in first, and the loop below leaves out the parent's TMPDIR and
  // XDG_ entries. Otherwise the child would get two entries of one name and might use the wrong
  // one. XDG variables not set here are simply absent for the child.
  std::vector<std::string> env = {"TMPDIR=" + scratch.path().string(), "XDG_CACHE_HOME=" + scratch.path().string(),
                                  "XDG_STATE_HOME=" + (scratch / "state").string(),
                                  "XDG_DATA_HOME=" + scratch.path().string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=") && !std::string_view(*e).starts_with("XDG_")) env.push_back(*e);
  // The pointers are taken only after both string vectors are complete. A later push_back could
  // move the strings and leave these pointers dangling.
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  for (auto& entry : env) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const fs::path out = scratch / "out", err = scratch / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input from /dev/null keeps the child from waiting on a terminal. Output goes to files because
  // the loop below only polls: with pipes, a child that prints a lot would block once the pipe was
  // full.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, so 0 is the success
  // value.
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  BoundedRun run;
  const auto started = std::chrono::steady_clock::now();
  // The sleep is the loop's step: `continue` passes through it, so polls are about 20 ms apart,
  // while `break` leaves without waiting. With WNOHANG, waitpid gives 0 as long as the child runs.
  for (int status = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Both bounds end the same way: SIGKILL, which a process cannot catch, then a waitpid that
    // blocks until the child is reaped. run.status keeps its -1.
    if (std::chrono::steady_clock::now() - started > kTimeBound) run.killed_for = "time";
    else if (resident_bytes(pid) > kMemoryBound) run.killed_for = "memory";
    else continue;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    break;
  }
  // Read only after the child has been reaped, so nothing more can be written to either file.
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

// A file of `bytes` that begins with `head`: a valid document padded with
// what its reader skips.
void write_padded(const fs::path& path, const std::string& head, char padding, size_t bytes) {
  std::ofstream file(path, std::ios::binary);
  file << head;
  const std::string block(1 << 20, padding);
  // The last block is cut to fit. With a head of 20 bytes and 104,857,600 wanted, 99 whole blocks
  // are followed by one of 1,048,556 bytes. A head already longer than `bytes` is written whole,
  // without padding.
  for (size_t written = head.size(); written < bytes; written += block.size())
    file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
}

// Chosen to exceed both limits tested below, 1 MB for rules and 64 MB for a plan.
constexpr size_t k100Mb = 100u << 20;

}  // namespace

TEST(CliSmallFiles, HostileStandInsEndAtOnceWithAClearErrorAndChangeNothing) {
  TempDir masters;
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(masters / "a.mkv", layout);
  const std::string original = read_file(masters / "a.mkv");

  struct Case {
    const char* what;
    // Puts the stand-in in place in the library folder; gives the verb's
    // arguments (the library folder is `media`).
    std::function<std::vector<std::string>(const fs::path& media, const fs::path& other)> arrange;
    std::string says;  // after the stand-in's path and ": "
  };
  auto rules_file = [](const fs::path& media) { return media / "tarnwick.toml"; };
  // Uses a scratch folder of its own, so the output files of this run do not mix with those of the
  // case being arranged.
  auto plan_of = [](const fs::path& media, const fs::path& plan) {
    TempDir scratch;
    BoundedRun planned = run_bounded({"plan", "--keep-audio", "en", media.string(), "-o", plan.string()}, scratch);
    EXPECT_EQ(planned.status, 0) << planned.err;
  };
  const Case cases[] = {
      {"rules: a rules file linked to /dev/zero",
       [&](const fs::path& media, const fs::path&) {
         // /dev/zero has no end: a reader that loads the file up to its end would grow until
         // run_bounded stops it for memory.
         fs::create_symlink("/dev/zero", rules_file(media));
         return std::vector<std::string>{"rules", media.string()};
       },
       "is a device, not a regular file"},
      {"tidy: a rules file linked to /dev/zero",
       [&](const fs::path& media, const fs::path&) {
         fs::create_symlink("/dev/zero", rules_file(media));
         return std::vector<std::string>{"tidy", "--keep-audio", "en", media.string()};
       },
       "is a device, not a regular file"},
      {"rules: a rules file that is a named pipe",
       [&](const fs::path& media, const fs::path&) {
         // Opening a pipe for reading normally blocks until someone opens it for writing, and
         // nobody does here. A verb that simply opened it would hang until the time bound.
         EXPECT_EQ(::mkfifo(rules_file(media).c_str(), 0644), 0);
         return std::vector<std::string>{"rules", media.string()};
       },
       "is a named pipe, not a regular file"},
      {"tidy: a rules file that is a named pipe",
       [&](const fs::path& media, const fs::path&) {
         EXPECT_EQ(::mkfifo(rules_file(media).c_str(), 0644), 0);
         return std::vector<std::string>{"tidy", "--keep-audio", "en", media.string()};
       },
       "is a named pipe, not a regular file"},
      {"tidy: a rules file that is a folder",
       [&](const fs::path& media, const fs::path&) {
         fs::create_directory(rules_file(media));
         return std::vector<std::string>{"tidy", "--keep-audio", "en", media.string()};
       },
       "is a folder, not a regular file"},
      // Valid rules that would drop the English track, padded with blank lines.
      {"tidy: a 100 MB rules file",
       [&](const fs::path& media, const fs::path&) {
         // The rules must be valid and must call for a change. If the verb read just the start of
         // the file and went on, the English track would go and the byte comparison below would
         // fail.
         write_padded(rules_file(media), "keep-audio = [\"ja\"]\n", '\n', k100Mb);
         return std::vector<std::string>{"tidy", media.string()};
       },
       "is larger than 1 MB"},
      {"apply: /dev/zero", [](const fs::path&, const fs::path&) { return std::vector<std::string>{"apply", "/dev/zero"}; },
       "is a device, not a regular file"},
      {"apply: /dev/urandom",
       [](const fs::path&, const fs::path&) { return std::vector<std::string>{"apply", "/dev/urandom"}; },
       "is a device, not a regular file"},
      {"apply: a named pipe",
       [](const fs::path&, const fs::path& other) {
         EXPECT_EQ(::mkfifo((other / "plan.json").c_str(), 0644), 0);
         return std::vector<std::string>{"apply", (other / "plan.json").string()};
       },
       "is a named pipe, not a regular file"},
      // A real plan that would remux the file, padded with white space.
      {"apply: a 100 MB plan",
       [&](const fs::path& media, const fs::path& other) {
         plan_of(media, other / "made.json");
         write_padded(other / "plan.json", read_file(other / "made.json"), ' ', k100Mb);
         return std::vector<std::string>{"apply", (other / "plan.json").string()};
       },
       "is larger than 64 MB"},
  };
  for (const auto& c : cases) {
    TempDir media, other, scratch;
    fs::copy_file(masters / "a.mkv", media / "a.mkv");
    const auto args = c.arrange(media.path(), other.path());
    const std::vector<std::string> before = names_in(media.path());
    const fs::path stand_in = args[0] == "apply" ? fs::path(args.back()) : rules_file(media.path());

    BoundedRun run = run_bounded(args, scratch);
    EXPECT_EQ(run.killed_for, "") << c.what;
    EXPECT_EQ(run.status, 2) << c.what << "\n" << run.out << run.err;
    // The whole path and reason are looked for in both streams joined, so the test does not fix
    // which stream a verb reports on.
    const std::string error = stand_in.string() + ": " + c.says;
    EXPECT_NE((run.out + run.err).find(error), std::string::npos) << c.what << "\n" << run.out << run.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the bytes of two media files.
    EXPECT_TRUE(read_file(media / "a.mkv") == original) << c.what << ": the media changed";
    EXPECT_EQ(names_in(media.path()), before) << c.what;
  }
}
