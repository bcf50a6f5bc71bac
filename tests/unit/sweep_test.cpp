/*
 * Checks the clean-up of leftovers whose names carry the id of the process that made them. The
 * first test covers the names alone: which ones yield an id, and whether they stand for a folder.
 * The second puts leftovers of a dead, a live and the current process in a temporary folder,
 * sweeps it once, and looks at what remains.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/sweep.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Sweep, RecognisesOnlyOurNames) {
  struct Case { const char* name; std::optional<uint32_t> pid; bool folder; };
  // No pid means the name must not be a candidate at all. 4294967295 is the largest 32-bit id, so
  // the next number is refused rather than wrapped round.
  for (auto [name, pid, folder] : std::initializer_list<Case>{
           {"tarnwick-123", 123, true},
           {"tarnwick-+123", 123, true},
           {"tarnwick-4294967295", 4294967295u, true},
           {"tarnwick-4294967296", std::nullopt, false},
           {"tarnwick-12a", std::nullopt, false},
           {"tarnwick-", std::nullopt, false},
           {"tarnwick-tags-77-3.xml", 77, false},
           {"tarnwick-tags-77.xml", 77, false},
           {"tarnwick-tags-.xml", std::nullopt, false},
           {"tarnwick-tags-x-1.xml", std::nullopt, false},
           {"tarnwick-tags.xml", std::nullopt, false},
           {"tarnwick-tags-5-1.txt", std::nullopt, false},
           {"tarnwick-options-88-4.json", 88, false},
           {"tarnwick-options-x-4.json", std::nullopt, false},
           {"tarnwick-options-88-4.xml", std::nullopt, false},
           {"other-123", std::nullopt, false}}) {
    auto candidate = stale_candidate(name);
    // Once this holds, a candidate implies a pid, so *pid below is valid.
    ASSERT_EQ(candidate.has_value(), pid.has_value()) << name;
    if (candidate) {
      EXPECT_EQ(candidate->pid, *pid) << name;
      EXPECT_EQ(candidate->is_folder, folder) << name;
    }
  }
}

TEST(Sweep, RemovesOnlyLeftoversOfDeadProcesses) {
  // A child that exits at once and is waited for gives an id that no longer belongs to a process.
  // Without the wait it would linger as a zombie, and its id would still be in use.
  pid_t dead = ::fork();
  // _exit leaves without running the test program's exit handlers in the child.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // The parent is certain to be another process than this one, and it stands for one that is still
  // running.
  std::string live = std::to_string(::getppid());
  std::string self = std::to_string(::getpid());
  std::string gone = std::to_string(dead);

  TempDir dir;
  write_file(dir / ("tarnwick-" + gone) / "cache" / "data");
  write_file(dir / ("tarnwick-tags-" + gone + "-0.xml"));
  write_file(dir / ("tarnwick-options-" + gone + "-1.json"));
  write_file(dir / ("tarnwick-" + live) / "data");
  write_file(dir / ("tarnwick-tags-" + live + "-1.xml"));
  write_file(dir / ("tarnwick-" + self) / "data");
  write_file(dir / "tarnwick-tags-.xml");
  write_file(dir / "tarnwick-notes");

  sweep_stale_files(dir.path(), static_cast<uint32_t>(::getpid()));

  EXPECT_FALSE(std::filesystem::exists(dir / ("tarnwick-" + gone)));
  EXPECT_FALSE(std::filesystem::exists(dir / ("tarnwick-tags-" + gone + "-0.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir / ("tarnwick-options-" + gone + "-1.json")));
  for (auto kept : {"tarnwick-" + live, "tarnwick-tags-" + live + "-1.xml", "tarnwick-" + self,
                    std::string("tarnwick-tags-.xml"), std::string("tarnwick-notes")})
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
}
