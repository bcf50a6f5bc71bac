/*
 * Checks that a file held with hold_until_freed can still be read after it loses its name, either
 * to a rename over it or to a removal. Both files are held before their names go, and their bytes
 * are then read through the holders.
 */
#include <gtest/gtest.h>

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
