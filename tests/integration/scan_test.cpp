/*
 * Builds folder trees with links, odd names and leftovers, and checks which paths scan_paths
 * lists, which it reports as skipped and which files it deletes. Scanning is not read-only: a
 * recorded working file whose process is dead is removed on the way. Folder order is not fixed, so
 * most checks compare sorted file names, and full paths are compared where the spelling of the
 * path matters.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/temp_files.hpp"
#include "process/scan.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {
// Reduces paths to sorted file names, because directory iteration promises no order. Duplicates
// stay in, so a file listed twice makes a comparison fail.
std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(Scan, KeepsMatroskaAndMp4InAnyCaseAcrossNestedFolders) {
  TempDir dir;
  // "c.mkv.part" ends in .part, and ".mkv" is a hidden file's name with no extension at all, so
  // neither counts.
  for (auto name : {"a.mkv", "b.MP4", "c.mkv.part", "d.avi", ".mkv", "sub/e.Mkv", "sub/deeper/f.mp4"})
    write_file(dir / name);
  fs::create_directories(dir / "folder.mkv");  // a folder is never a file
  auto found = scan_paths({dir.path().string()});
  EXPECT_EQ(names(found), (std::vector<std::string>{"a.mkv", "b.MP4", "e.Mkv", "f.mp4"}));
  // rfind with start 0 can only match at the front, so this asks whether the path begins with the
  // folder as it was given.
  for (const auto& path : found) EXPECT_EQ(path.rfind(dir.path().string(), 0), 0u);
}

TEST(Scan, DoesNotFollowLinkedFoldersInsideTheTree) {
  TempDir dir, elsewhere;
  write_file(dir / "in/a.mkv");
  write_file(elsewhere / "outside.mkv");
  write_file(elsewhere / "target.mkv");
  fs::create_directory_symlink(elsewhere.path(), dir / "in/link");
  EXPECT_EQ(names(scan_paths({(dir / "in").string()})), (std::vector<std::string>{"a.mkv"}));
  // A dropped link to a folder is walked.
  EXPECT_EQ(names(scan_paths({(dir / "in/link").string()})),
            (std::vector<std::string>{"outside.mkv", "target.mkv"}));
}

TEST(Scan, ListsALinkInsideTheFoldersGivenUnderItsNameAndSkipsOneThatLeavesThem) {
  TempDir dir, elsewhere;
  write_file(dir / "real" / "target.mkv");
  write_file(elsewhere / "outside.mkv");
  write_file(elsewhere / "data.bin");
  write_file(elsewhere / "x.tarnwick-1-0.tmp.mkv");
  fs::create_directories(dir / "links");
  fs::create_symlink(dir / "real" / "target.mkv", dir / "links" / "file-link.mkv");
  fs::create_symlink(elsewhere / "outside.mkv", dir / "links" / "out-link.mkv");
  fs::create_symlink(elsewhere / "data.bin", dir / "links" / "not-media.mkv");  // the target is what gets processed
  // The link's own name looks ordinary, but its target is named like a working file, so it is
  // neither listed nor reported. The dangling link below is passed over just as silently.
  fs::create_symlink(elsewhere / "x.tarnwick-1-0.tmp.mkv", dir / "links" / "ours.mkv");
  fs::create_symlink(elsewhere / "gone.mkv", dir / "links" / "dangling.mkv");

  // The links' folder first: the linked file is met first through its link.
  std::vector<FileMessage> skipped;
  // The second folder holds real/target.mkv, which makes the target of file-link.mkv lie inside
  // the folders given. The walk then meets that file again under its own name and must not list it
  // twice.
  auto found = scan_paths({(dir / "links").string(), dir.path().string()}, &skipped);

  EXPECT_EQ(found, std::vector<std::string>{(dir / "links" / "file-link.mkv").string()});
  // Only the link to a usable video outside gets a message. It names the canonical path, so the
  // expectation resolves the temporary folder the same way.
  EXPECT_EQ(skipped, (std::vector<FileMessage>{
                         {(dir / "links" / "out-link.mkv").string(),
                          "skipped: a link to " + fs::canonical(elsewhere / "outside.mkv").string() +
                              ", outside the folders given"}}));
  // A dropped link leads into its own folder at most.
  skipped.clear();
  // Given alone, the link allows only the links folder, and its target lies in real, so the link
  // accepted above is now skipped.
  EXPECT_TRUE(scan_paths({(dir / "links" / "file-link.mkv").string()}, &skipped).empty());
  EXPECT_EQ(skipped.size(), 1u);
}

TEST(Scan, ListsEachFileOnce) {
  TempDir dir;
  write_file(dir / "a.mkv");
  write_file(dir / "notes.txt");
  write_file(dir / "sub/b.mkv");
  fs::create_hard_link(dir / "a.mkv", dir / "hard.mkv");
  fs::create_symlink(dir / "sub/b.mkv", dir / "link.mkv");
  auto file = (dir / "sub/b.mkv").string();

  // The same file is given twice by name and reached twice more through folders. The missing path
  // and the text file are ignored without an error, even though they are named directly.
  auto found = scan_paths({file, dir.path().string(), (dir / "missing.mkv").string(), (dir / "notes.txt").string(),
                           (dir / "sub").string(), file});

  // Five names lead to two files: b.mkv with its symlink, and a.mkv with its hard link. Either
  // name of the second may come first, depending on directory order.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], file);  // the first time it is met, as given
  std::string other = fs::path(found[1]).filename().string();
  EXPECT_TRUE(other == "a.mkv" || other == "hard.mkv") << other;
  EXPECT_TRUE(scan_paths({}).empty());
}

TEST(Scan, NeverListsOurTemporaryFilesAndRemovesThoseOfDeadRuns) {
  testing_support::ScopedStateHome state;
  pid_t dead = ::fork();
  // _exit ends the child without running the test program's exit handlers or flushing its copied
  // buffers. Once waitpid has reaped it, the pid belongs to no running process.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // For base "a", pid 123 and n 0 this gives "a.tarnwick-123-0.tmp.mkv".
  auto leftover = [](const std::string& base, pid_t pid, int n) {
    return base + ".tarnwick-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp.mkv";
  };
  TempDir dir;
  // The parent process serves as another live run: its pid is neither ours nor dead, so its file
  // must stay.
  const std::string dead_here = leftover("a", dead, 0), dead_below = leftover("b", dead, 1),
                    ours = leftover("a", ::getpid(), 2), live = leftover("a", ::getppid(), 3);
  // A user's file that only looks like the leftover of a dead run.
  const std::string lookalike = leftover("Movie", dead, 5);
  // The lookalike has a dead pid in its name but is never recorded below, so the name alone must
  // not get it deleted.
  for (const auto& name : {std::string("a.mkv"), dead_here, ours, live, std::string("c.tarnwick-notes.mkv"), lookalike})
    write_file(dir / name);
  write_file(dir / "sub" / dead_below);
  TempDir other;
  const std::string dropped = leftover("d", dead, 4);
  write_file(other / dropped);
  // What the runs recorded as their own.
  for (const auto& file : {dir / dead_here, dir / ours, dir / live, dir / "sub" / dead_below, other / dropped})
    record_working_file(file);

  // The second path is a leftover given directly, which must be removed just like one met during
  // the walk.
  auto found = scan_paths({dir.path().string(), (other / dropped).string()});

  EXPECT_EQ(names(found), std::vector<std::string>{"a.mkv"});
  EXPECT_FALSE(fs::exists(dir / dead_here));
  EXPECT_FALSE(fs::exists(dir / "sub" / dead_below));
  EXPECT_FALSE(fs::exists(other / dropped));
  for (const auto& kept : {ours, live, std::string("c.tarnwick-notes.mkv"), lookalike})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_FALSE(is_recorded_working_file(dir / dead_here)) << "the record outlived its file";
}

TEST(Scan, SkipsUnreadableFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  write_file(dir / "ok/a.mkv");
  write_file(dir / "locked/b.mkv");
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_EQ(names(scan_paths({dir.path().string()})), (std::vector<std::string>{"a.mkv"}));
  // Access is given back so that the folder can be emptied and removed afterwards.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}
