#pragma once
// Scratch folders and small file helpers for the tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// XDG_STATE_HOME pointed at a fresh folder while it lives, so that what this
// process records there (the working files of runs) is the test's own.
class ScopedStateHome {
 public:
  ScopedStateHome();
  ~ScopedStateHome();
  ScopedStateHome(const ScopedStateHome&) = delete;
  ScopedStateHome& operator=(const ScopedStateHome&) = delete;

 private:
  TempDir folder_;
  std::optional<std::string> before_;
};

void write_file(const fs::path& path, const std::string& content = "x");
std::string read_file(const fs::path& path);

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder);

// Test programs built beside the tests.
fs::path helper_program(const std::string& name);

}  // namespace testing_support
