#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(HeldFile, OutlivesARenameOverItAndARemoval) {
  TempDir dir;
  write_file(dir / "original.mkv", "original bytes");
  write_file(dir / "output.mkv", "new bytes");
  write_file(dir / "removed.mkv", "removed bytes");
  auto replaced = platform::hold_until_freed(dir / "original.mkv");
  auto removed = platform::hold_until_freed(dir / "removed.mkv");
  ASSERT_TRUE(replaced && removed) << "the test folder lies on a local file system";

  ASSERT_EQ(platform::rename_replace(dir / "output.mkv", dir / "original.mkv"), std::nullopt);
  fs::remove(dir / "removed.mkv");
  EXPECT_EQ(read_file(dir / "original.mkv"), "new bytes");
  EXPECT_FALSE(fs::exists(dir / "removed.mkv"));
  // What is held is the file that lost its name, not what took it.
  for (auto* held : {&*replaced, &*removed}) {
    std::string bytes;
    // Asking for 64 bytes of a shorter file is no error; it gives the bytes there are.
    ASSERT_EQ(held->read_at(0, 64, bytes), std::nullopt);
    EXPECT_TRUE(bytes.ends_with("bytes") && bytes != "new bytes") << bytes;
  }
  EXPECT_FALSE(platform::hold_until_freed(dir / "missing.mkv").has_value());
}

// Whatever takes a small file's name, the read ends at once: read whole, or
// refused with what the name holds.
TEST(SmallFile, ReadsOnlyARegularFileWithinItsLimit) {
  TempDir dir;
  write_file(dir / "rules.toml", "rename = true\n");
  write_file(dir / "at-limit", std::string(64, 'a'));
  write_file(dir / "past-limit", std::string(65, 'a'));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zeros");
  fs::create_symlink(dir / "rules.toml", dir / "link");
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path path;
    std::optional<std::string> error;  // none: read whole
  };
  const Case cases[] = {
      {dir / "rules.toml", std::nullopt},
      {dir / "link", std::nullopt},
      {dir / "at-limit", std::nullopt},
      {dir / "past-limit", "is larger than 64 bytes"},
      // Claims no size, holds more: no more than the byte past the limit is read.
      {"/proc/self/maps", "is larger than 64 bytes"},
      {dir / "pipe", "is a named pipe, not a regular file"},
      {dir / "zeros", "is a device, not a regular file"},
      {dir / "folder", "is a folder, not a regular file"},
      {dir / "missing", "cannot be read: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(platform::read_small_file(c.path, 64, bytes), c.error) << c.path;
    EXPECT_EQ(bytes, c.error ? "" : read_file(c.path)) << c.path;
  }
}
