/*
 * Gives tests throwaway folders and whole-file reads and writes. Both scratch classes tie setup
 * and cleanup to object lifetime: a ScopedStateHome owns a TempDir, and its destructor body puts
 * the environment variable back before that member folder is removed.
 */
#include "support/files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("tarnwick-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A folder without owner write permission could not be emptied, so the permissions come back
  // first. The error_code overloads keep this destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedStateHome::ScopedStateHome() {
  // Copied before setenv, which may invalidate the pointer; an unset variable leaves `before_`
  // empty, so the destructor unsets it again.
  if (const char* value = std::getenv("XDG_STATE_HOME")) before_ = value;
  ::setenv("XDG_STATE_HOME", folder_.path().c_str(), 1);
}

ScopedStateHome::~ScopedStateHome() {
  if (before_) ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path helper_program(const std::string& name) { return fs::path(TARNWICK_HELPERS_DIR) / name; }

}  // namespace testing_support
