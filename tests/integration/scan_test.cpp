#include <gtest/gtest.h>

#include <algorithm>

#include "core/scan.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST(Scan, KeepsMatroskaAndMp4InAnyCaseAcrossNestedFolders) {
  TempDir dir;
  for (auto name : {"a.mkv", "b.MP4", "c.mkv.part", "d.avi", ".mkv", "sub/e.Mkv", "sub/deeper/f.mp4"})
    write_file(dir / name);
  fs::create_directories(dir / "folder.mkv");  // a folder is never a file
  auto found = scan_paths({dir.path().string()});
  EXPECT_EQ(names(found), (std::vector<std::string>{"a.mkv", "b.MP4", "e.Mkv", "f.mp4"}));
  for (const auto& path : found) EXPECT_EQ(path.string().rfind(dir.path().string(), 0), 0u);
}

TEST(Scan, DoesNotFollowLinkedFoldersInsideTheTree) {
  TempDir dir, elsewhere;
  write_file(dir / "in/a.mkv");
  write_file(elsewhere / "outside.mkv");
  write_file(elsewhere / "target.mkv");
  fs::create_directory_symlink(elsewhere.path(), dir / "in/link");
  fs::create_symlink(elsewhere / "target.mkv", dir / "in/file-link.mkv");  // links to files count
  EXPECT_EQ(names(scan_paths({(dir / "in").string()})),
            (std::vector<std::string>{"a.mkv", "file-link.mkv"}));
  // A dropped link to a folder is walked.
  EXPECT_EQ(names(scan_paths({(dir / "in/link").string()})),
            (std::vector<std::string>{"outside.mkv", "target.mkv"}));
}

TEST(Scan, DroppedFilesAreKeptAsGivenWithoutDeduplication) {
  TempDir dir;
  write_file(dir / "a.mkv");
  write_file(dir / "notes.txt");
  auto file = (dir / "a.mkv").string();
  auto found = scan_paths({dir.path().string(), file, (dir / "missing.mkv").string(),
                           (dir / "notes.txt").string(), file});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].string(), file);
  EXPECT_EQ(found[2].string(), file);
  EXPECT_TRUE(scan_paths({}).empty());
}

TEST(Scan, SkipsUnreadableFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  write_file(dir / "ok/a.mkv");
  write_file(dir / "locked/b.mkv");
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_EQ(names(scan_paths({dir.path().string()})), (std::vector<std::string>{"a.mkv"}));
  fs::permissions(dir / "locked", fs::perms::owner_all);
}
