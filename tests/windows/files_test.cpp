// Files and paths on Windows: renames that never replace, files read and
// written at offsets, the folders the application uses.
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/windows_system.hpp"
#include "support.hpp"

using namespace windows_tests;

TEST(WindowsRename, NoReplaceNeverOverwritesAndReplaceDoes) {
  TempDir dir;
  // The accented and Japanese letters go through utf8_path because Windows would read a plain
  // narrow string in its own code page.
  auto source = dir / utf8_path("Film \u00e9t\u00e9 \u65e5\u672c.mkv");
  auto taken = dir / "taken.mkv";
  auto free_name = dir / utf8_path("r\u00e9sultat.mkv");
  write_file(source, "new");
  write_file(taken, "old");

  // In these calls nullopt means success and a string is the error. The expected text is asked of
  // the system, so the check does not depend on the display language.
  EXPECT_EQ(platform::rename_no_replace(source, taken),
            platform::windows::system_error_text(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(read_file(source), "new");
  EXPECT_EQ(read_file(taken), "old");

  EXPECT_EQ(platform::rename_no_replace(source, free_name), std::nullopt);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_file(free_name), "new");

  // Nothing is held open here: a replaced file's open handle would make the rename fail.
  EXPECT_FALSE(platform::hold_until_freed(taken).has_value());
  EXPECT_EQ(platform::rename_replace(free_name, taken), std::nullopt);
  EXPECT_FALSE(fs::exists(free_name));
  EXPECT_EQ(read_file(taken), "new");

  EXPECT_NE(platform::rename_no_replace(dir / "missing", dir / "other"), std::nullopt);
}

TEST(WindowsFile, ReadWriteTruncateAndIdentity) {
  TempDir dir;
  auto path = dir / utf8_path("journal \u00fc.bin");
  auto created = platform::File::open(path, platform::File::Mode::create_new);
  ASSERT_TRUE(std::holds_alternative<platform::File>(created)) << std::get<std::string>(created);
  auto& file = std::get<platform::File>(created);
  EXPECT_EQ(file.write_at(0, "hello world"), std::nullopt);
  // Overwrites from offset 6 without moving the end: "hello world" becomes "hello there".
  EXPECT_EQ(file.write_at(6, "there"), std::nullopt);
  std::string bytes;
  // Asking for 100 bytes where 11 are left is no error; the output holds just what was there.
  EXPECT_EQ(file.read_at(0, 100, bytes), std::nullopt);
  EXPECT_EQ(bytes, "hello there");
  EXPECT_EQ(file.read_at(6, 3, bytes), std::nullopt);
  EXPECT_EQ(bytes, "the");
  EXPECT_EQ(file.truncate(5), std::nullopt);
  EXPECT_EQ(file.sync(), std::nullopt);

  auto identity = file.identity();
  ASSERT_TRUE(std::holds_alternative<platform::FileIdentity>(identity));
  EXPECT_EQ(std::get<platform::FileIdentity>(identity).size, 5u);
  auto stamp = platform::file_stamp(path);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->size, 5u);
  // The stamp was taken by path and the identity from the open file. With 0 in the third place,
  // the match has to rest on device and inode.
  EXPECT_TRUE(std::get<platform::FileIdentity>(identity).same_file({stamp->device, stamp->inode, 0}));
  EXPECT_GT(stamp->modified_ns, 0);

  // A second creation fails; the first file stays as it was.
  EXPECT_TRUE(std::holds_alternative<std::string>(platform::File::open(path, platform::File::Mode::create_new)));
  // The first handle is still open here, so the flush has to work beside it. The size of 5
  // afterwards shows that the failed creation did not empty the file.
  EXPECT_EQ(platform::flush_to_disk(path), std::nullopt);
  EXPECT_EQ(platform::file_stamp(path)->size, 5u);
}

TEST(WindowsFile, WriteBackNeverStandsInTheWritersWay) {
  TempDir dir;
  auto path = dir / "growing.mkv";
  write_file(path, "head");
  platform::WriteBack write_back(path);
  write_back.advance();  // opens its own handle while the file is small
  auto opened = platform::File::open(path, platform::File::Mode::read_write);
  ASSERT_TRUE(std::holds_alternative<platform::File>(opened)) << std::get<std::string>(opened);
  auto& writer = std::get<platform::File>(opened);
  // The file grows by a full kStep between the two calls of advance. With 4 bytes each for head
  // and tail, the final size is 8 + kStep.
  std::string piece(platform::WriteBack::kStep, 'x');
  ASSERT_EQ(writer.write_at(4, piece), std::nullopt);
  write_back.advance();  // flushes while the writer holds the file
  // This write would fail if the write-back's own handle shut other writers out.
  ASSERT_EQ(writer.write_at(4 + piece.size(), "tail"), std::nullopt);
  EXPECT_EQ(platform::flush_to_disk(path), std::nullopt);
  EXPECT_EQ(platform::file_stamp(path)->size, 8 + piece.size());
}

TEST(WindowsFile, RenamedFileKeepsItsIdentityAndRemovalLasts) {
  TempDir dir;
  write_file(dir / "a", "x");
  auto before = platform::file_stamp(dir / "a");
  ASSERT_EQ(platform::rename_no_replace(dir / "a", dir / "b"), std::nullopt);
  auto after = platform::file_stamp(dir / "b");
  ASSERT_TRUE(before && after);
  // A rename keeps the file itself, where a copy under the new name would get another inode.
  EXPECT_EQ(before->inode, after->inode);
  EXPECT_EQ(platform::file_stamp(dir / "a"), std::nullopt);
  EXPECT_EQ(platform::remove_durably(dir / "b"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "b"));
  // Removing what is already gone is reported as an error, not taken as success.
  EXPECT_NE(platform::remove_durably(dir / "b"), std::nullopt);
}

// Whatever takes a small file's name, the read ends at once: read whole, or
// refused (a pipe with a server waiting, a device, a folder, a big file).
TEST(WindowsFile, SmallFileIsReadOnlyWhenRegularAndWithinItsLimit) {
  TempDir dir;
  write_file(dir / "rules.toml", "rename = true\n");
  // One byte over the limit of 64 that the reads below are given.
  write_file(dir / "past-limit", std::string(65, 'a'));
  fs::create_directory(dir / "folder");
  // The process id keeps two runs at the same time from taking the same pipe name.
  const std::wstring pipe_name = L"\\\\.\\pipe\\tarnwick-small-file-" + std::to_wstring(::GetCurrentProcessId());
  // This end writes nothing, so a read from the pipe would wait for data. The function has to
  // refuse it before reading.
  HANDLE server = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);

  std::string bytes;
  EXPECT_EQ(platform::read_small_file(dir / "rules.toml", 64, bytes), std::nullopt);
  EXPECT_EQ(bytes, "rename = true\n");
  EXPECT_EQ(platform::read_small_file(dir / "past-limit", 64, bytes), "is larger than 64 bytes");
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(platform::read_small_file(dir / "folder", 64, bytes), "is a folder, not a regular file");
  for (const fs::path& refused : {fs::path(L"NUL"), fs::path(pipe_name), dir / "missing"}) {
    // Filled afresh each time, so that the check below proves that a refusal empties the output.
    bytes = "left over";
    EXPECT_NE(platform::read_small_file(refused, 64, bytes), std::nullopt) << refused;
    EXPECT_EQ(bytes, "") << refused;
  }
  ::CloseHandle(server);
}

TEST(WindowsPaths, FoldersOfTheSystem) {
  EXPECT_EQ(platform::program_file_name("mkvmerge"), "mkvmerge.exe");
  EXPECT_TRUE(fs::is_directory(platform::temp_dir())) << platform::temp_dir();
  auto data = platform::local_data_dir();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, fs::path(_wgetenv(L"LOCALAPPDATA")));
  // On Windows the cache and the data share one folder.
  EXPECT_EQ(platform::local_cache_dir(), data);
  // This is the test program's own name, so renaming the program means changing this line.
  EXPECT_EQ(platform::executable_path()->filename(), "platform_tests.exe");
  EXPECT_EQ(platform::vlc_path(), fs::path(_wgetenv(L"ProgramFiles")) / "VideoLAN" / "VLC" / "vlc.exe");
  auto free = platform::free_space(platform::temp_dir());
  ASSERT_TRUE(std::holds_alternative<uint64_t>(free));
  EXPECT_GT(std::get<uint64_t>(free), 0u);
}

TEST(WindowsPaths, SearchPathTriesProgramExtensions) {
  fs::path helpers = helper("win_tool").parent_path();
  // Copied so that it can be put back after the lookups. SetEnvironmentVariableW changes the
  // environment of the process, not the C runtime's copy that _wgetenv reads.
  std::wstring saved = _wgetenv(L"PATH");
  ::SetEnvironmentVariableW(L"PATH", (L"C:\\nowhere;" + helpers.native()).c_str());
  // The first folder on the changed path does not hold the tool, so the search has to go on to the
  // second, and it has to add .exe to the bare name.
  auto found = platform::find_on_search_path("win_tool");
  auto missing = platform::find_on_search_path("no_such_tool");
  ::SetEnvironmentVariableW(L"PATH", saved.c_str());
  EXPECT_EQ(found, helpers / "win_tool.exe");
  EXPECT_EQ(missing, std::nullopt);
}
