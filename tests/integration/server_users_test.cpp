// `tarnwick-cli user`: accounts kept as Argon2id hashes in a file only its
// owner may read, each action checked by what the file holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "core/json.hpp"
#include "server/users.hpp"
#include "support/files.hpp"

using namespace testing_support;
using tarnwick::Json;
namespace server = tarnwick::server;

namespace {

// The status stays -1 when the command did not exit normally, for instance when a signal ended it,
// so it cannot be mistaken for an exit code.
struct VerbRun {
  std::string output;
  int status = -1;
};

// `tarnwick-cli user WORDS --users FILE` with `input` on standard input (a
// pipe, so the password is one line of it).
VerbRun user_verb(const std::string& words, const fs::path& users, const std::string& input) {
  TempDir scratch;
  write_file(scratch / "input", input);
  // The words go in unquoted so that the shell splits them, and a case can bring its own quotes,
  // as 'c y' does. The paths stand in single quotes and so must not contain one. Standard error
  // joins the output because refusals are searched for there.
  std::string command = "'" + std::string(TARNWICK_CLI) + "' user " + words + " --users '" + users.string() + "' < '" +
                        (scratch / "input").string() + "' 2>&1";
  VerbRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, got);
  // The loop above has read to the end of the pipe, so the command cannot block on a full one
  // while pclose waits for it.
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<server::User> stored(const fs::path& users) {
  auto loaded = server::load_users(users);
  // ASSERT_TRUE cannot be used in a function that returns a value. On failure the error text is
  // printed, and the std::get below then throws, which ends the test.
  EXPECT_TRUE(std::holds_alternative<std::vector<server::User>>(loaded)) << std::get<std::string>(loaded);
  return std::get<std::vector<server::User>>(loaded);
}

}  // namespace

TEST(ServerUsers, AddPasswdRemoveKeepOnlyHashesInAnOwnerOnlyFile) {
  // verify_secret runs in this process, while the accounts are written by separate tarnwick-cli
  // processes, so the library has to be started here too.
  ASSERT_TRUE(server::start_sodium());
  TempDir home;
  fs::path users = home / "users.json";
  ASSERT_EQ(user_verb("add ann --role admin", users, "first password\n").status, 0);
  ASSERT_EQ(user_verb("add bob --role viewer", users, "viewer password\n").status, 0);

  struct stat info {};
  ASSERT_EQ(::stat(users.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string text = read_file(users);
  EXPECT_EQ(text.find("first password"), std::string::npos);
  auto accounts = stored(users);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_TRUE(accounts[0].password_hash.starts_with("$argon2id$"));
  EXPECT_EQ(accounts[1].role, server::Role::viewer);
  EXPECT_TRUE(server::verify_secret(accounts[0].password_hash, "first password"));
  // Differs from the real password in its last letter only, so a comparison that stopped early
  // would show.
  EXPECT_FALSE(server::verify_secret(accounts[0].password_hash, "first passwore"));

  ASSERT_EQ(user_verb("passwd ann", users, "second password\n").status, 0);
  EXPECT_TRUE(server::verify_secret(stored(users)[0].password_hash, "second password"));

  VerbRun key = user_verb("add-key ann", users, "");
  ASSERT_EQ(key.status, 0);
  // The key is the first line of the output. It is shown there in plain text, while the file keeps
  // only its hash.
  std::string shown = key.output.substr(0, key.output.find('\n'));
  EXPECT_EQ(shown.size(), 48u);
  EXPECT_TRUE(server::verify_secret(*stored(users)[0].api_key_hash, shown));
  EXPECT_EQ(read_file(users).find(shown), std::string::npos);

  // Fields are separated by tabs, and the third appears only for an account with a key, so bob's
  // line ends after his role.
  EXPECT_EQ(user_verb("list", users, "").output, "ann\tadmin\tapi key\nbob\tviewer\n");
  ASSERT_EQ(user_verb("remove bob", users, "").status, 0);
  EXPECT_EQ(stored(users).size(), 1u);
}

TEST(ServerUsers, RefusesWhatWouldLeaveABadAccountAndChangesNothing) {
  TempDir home;
  fs::path users = home / "users.json";
  ASSERT_EQ(user_verb("add ann --role admin", users, "first password\n").status, 0);
  // Comparing the whole text after each refusal also catches a rewrite that changes an account
  // without adding or removing one.
  std::string before = read_file(users);
  // The third field is only a part of the expected message, searched for anywhere in the output.
  struct Case {
    std::string words, input, says;
  } cases[] = {
      {"add ann --role admin", "another password\n", "there is a user ann already"},
      {"add cy --role owner", "a good password\n", "unknown role owner"},
      {"add cy", "a good password\n", "add needs --role"},
      {"add cy --role viewer", "short\n", "at least 8 characters"},
      {"add cy --role viewer", "", "no password given"},
      {"add 'c y' --role viewer", "a good password\n", "a user name is"},
      {"passwd zed", "a good password\n", "there is no user zed"},
      {"remove zed", "", "there is no user zed"},
      {"rename ann", "", "unknown action rename"},
  };
  for (const Case& c : cases) {
    VerbRun run = user_verb(c.words, users, c.input);
    // Bad arguments, bad passwords and unknown users all end with status 2, so the message is what
    // tells the cases apart.
    EXPECT_EQ(run.status, 2) << c.words;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.words << ": " << run.output;
    EXPECT_EQ(read_file(users), before) << c.words;
  }
  // A file others may read is refused rather than trusted.
  fs::permissions(users, fs::perms::group_read, fs::perm_options::add);
  // The mode is now 0640. Even list, which changes nothing, must refuse, and its message names the
  // command that restores the mode.
  VerbRun run = user_verb("list", users, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("chmod 600"), std::string::npos) << run.output;
}
