/*
 * Runs rename_file and preview_track against real files and a small player script. Both calls
 * answer a variant, so the tests assert which alternative it holds before reading it:
 * CommandFailure carries a message, success is a RenameResult or std::monostate. The rename tests
 * look at the disk as well as the answer, since a refusal must leave the files as they were. The
 * preview tests depend on PATH, which the last one changes for the whole process and puts back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/rename_and_preview.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// The old extension keeps its capitals, and the episode is read from the new stem: s1e5 comes back
// padded as S01E05.
TEST(RenameFile, KeepsTheExtensionAndAnswersTheEpisodeName) {
  TempDir dir;
  write_file(dir / "a.MKV", "movie");
  auto renamed = rename_file((dir / "a.MKV").string(), "Show s1e5 b");
  ASSERT_TRUE(std::holds_alternative<RenameResult>(renamed));
  EXPECT_EQ(std::get<RenameResult>(renamed).path, (dir / "Show s1e5 b.MKV").string());
  EXPECT_EQ(std::get<RenameResult>(renamed).episode_name, "S01E05");
  EXPECT_EQ(read_file(dir / "Show s1e5 b.MKV"), "movie");
  EXPECT_FALSE(fs::exists(dir / "a.MKV"));
}

TEST(RenameFile, FileWithoutExtensionGetsMkv) {
  TempDir dir;
  write_file(dir / "raw");
  auto renamed = rename_file((dir / "raw").string(), "named");
  ASSERT_TRUE(std::holds_alternative<RenameResult>(renamed));
  EXPECT_TRUE(fs::exists(dir / "named.mkv"));
}

TEST(RenameFile, TheNameItHasIsNoChange) {
  TempDir dir;
  // A backslash is part of a name here, not a separator.
  for (const std::string name : {"a.mkv", "AC\\DC Live.MKV"}) {
    write_file(dir / name, "movie");
    // The stem is all before the last dot, so the target is the file itself, which must not count
    // as a name already taken.
    auto renamed = rename_file((dir / name).string(), name.substr(0, name.rfind('.')));
    ASSERT_TRUE(std::holds_alternative<RenameResult>(renamed)) << name;
    EXPECT_EQ(std::get<RenameResult>(renamed).path, (dir / name).string());
    EXPECT_EQ(read_file(dir / name), "movie");
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"AC\\DC Live.MKV", "a.mkv"}));
}

TEST(RenameFile, RefusesWhatItMustNotDo) {
  TempDir dir;
  write_file(dir / "a.mkv", "first");
  write_file(dir / "b.mkv", "second");
  fs::create_directory(dir / "sub");
  struct Case { std::string old_path, stem, message; };
  // The second gone.mkv row shows that a missing file fails even when the stem stays the same. The
  // NUL row passes its length of 3, since a plain literal would end at the NUL and arrive as "a".
  for (const auto& [old_path, stem, message] : std::vector<Case>{
           {(dir / "a.mkv").string(), "b", "rename failed: \"b.mkv\" already exists"},
           {(dir / "a.mkv").string(), "sub/c", "rename failed: a file name cannot contain /"},
           {(dir / "a.mkv").string(), "..", "rename failed: Invalid argument"},
           {(dir / "a.mkv").string(), ".", "rename failed: Invalid argument"},
           {(dir / "a.mkv").string(), "a\nb", "rename failed: the name holds a control character"},
           {(dir / "a.mkv").string(), std::string("a\0b", 3), "rename failed: the name holds a control character"},
           {(dir / "a.mkv").string(), "\x7f", "rename failed: the name holds a control character"},
           {(dir / "gone.mkv").string(), "c", "rename failed: No such file or directory"},
           {(dir / "gone.mkv").string(), "gone", "rename failed: No such file or directory"},
           {"", "c", "file has no parent directory"},
           {"/", "c", "file has no parent directory"}}) {
    auto renamed = rename_file(old_path, stem);
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(renamed)) << stem;
    EXPECT_EQ(std::get<CommandFailure>(renamed).message, message) << stem;
  }
  EXPECT_EQ(read_file(dir / "a.mkv"), "first");
  EXPECT_EQ(read_file(dir / "b.mkv"), "second");
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST(PreviewTrack, MissingPlayerGivesTheLaunchMessage) {
  if (check_vlc()) GTEST_SKIP() << "VLC is installed here";
  auto started = preview_track("/v/a.mkv", "audio", 1);
  ASSERT_TRUE(std::holds_alternative<CommandFailure>(started));
  EXPECT_EQ(std::get<CommandFailure>(started).message, "VLC launch failed: No such file or directory");
}

TEST(PreviewTrack, StartsThePlayerFromTheSearchPathWithTheTrackOption) {
  TempDir dir;
  auto record = dir / "args";
  // The script appends one argument per line, so the three launches gather in one file and a path
  // with a space stays on one line.
  write_file(dir / "bin/vlc", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
  fs::permissions(dir / "bin/vlc", fs::perms::owner_all);
  // Copied before setenv, which may invalidate the pointer getenv returned. PATH must be set, as a
  // null pointer cannot make a string.
  std::string saved = std::getenv("PATH");
  ::setenv("PATH", ((dir / "bin").string() + ":" + saved).c_str(), 1);
  EXPECT_TRUE(check_vlc());
  for (auto [type, index] : std::initializer_list<std::pair<const char*, int>>{
           {"subtitles", 2}, {"audio", 0}, {"video", 5}})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(preview_track("/v/My File.mkv", type, index)));
  ::setenv("PATH", saved.c_str(), 1);
  // The video row adds no option, so its launch leaves only the path.
  std::string expected = "/v/My File.mkv\n--sub-track=2\n/v/My File.mkv\n--audio-track=0\n/v/My File.mkv\n";
  // The script may still be running when preview_track answers, so the record is polled for up to
  // 100 x 20 ms, about two seconds.
  for (int i = 0; i < 100 && read_file(record) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(record), expected);
}
