/*
 * Manages the accounts file from the command line. The words are parsed into UserOptions, the
 * whole list of users is loaded, one action changes it in memory, and the list is written back
 * only when that action succeeded. A refused name, a mistyped password or a failed hash therefore
 * leaves the file as it was. Passwords and API keys enter the list only as hashes.
 */
#include "server/user_verb.hpp"

#include <iostream>
#include <optional>

#include "platform/console.hpp"
#include "server/users.hpp"

namespace tarnwick::server {

namespace {

constexpr size_t kShortestPassword = 8;

// Once parsing succeeds, `name` is set for every action but list, and `role` is set for add. The
// code below dereferences both without asking again.
struct UserOptions {
  std::string action;  // add, passwd, remove, list, add-key
  std::optional<std::string> name;
  std::optional<Role> role;
  std::optional<std::string> users_file;
};

// Faults go to standard error, which leaves standard output to the listing, the confirmations and
// a new key.
int fail(const std::string& text) {
  std::cerr << "tarnwick-cli user: " << text << '\n';
  return 2;
}

// The action must be the first word; options and the name may follow in either order, so "add
// guest --role viewer" and "add --role viewer guest" mean the same.
std::variant<UserOptions, std::string> read_user_options(const std::vector<std::string>& args) {
  UserOptions o;
  if (args.empty()) return std::string("give add, passwd, remove, list or add-key");
  o.action = args[0];
  if (o.action != "add" && o.action != "passwd" && o.action != "remove" && o.action != "list" && o.action != "add-key")
    return "unknown action " + o.action + " (add, passwd, remove, list or add-key)";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    bool has_value = i + 1 < args.size();
    // With another action --role falls through to "unexpected", so it cannot seem to change the
    // role of an existing user.
    if (word == "--role" && o.action == "add") {
      if (!has_value) return std::string("--role needs admin or viewer");
      o.role = role_named(args[++i]);
      if (!o.role) return "unknown role " + args[i] + " (admin or viewer)";
    } else if (word == "--users") {
      if (!has_value) return std::string("--users needs a file");
      o.users_file = args[++i];
    } else if (!word.starts_with("-") && !o.name && o.action != "list") {
      o.name = word;
    } else {
      return "unexpected " + word;
    }
  }
  if (o.action != "list" && !o.name) return o.action + " needs a user name";
  if (o.action == "add" && !o.role) return std::string("add needs --role admin or --role viewer");
  return o;
}

// Gives the password a type of its own, so that the variant can tell it from a fault, which is
// also a string.
struct Password {
  std::string text;
};

// From a terminal the password is asked twice; from a pipe it is one line.
std::variant<Password, std::string> read_new_password() {
  auto first = platform::read_secret_line("Password: ");
  if (!first) return std::string("no password given on standard input");
  // Asking again catches typing slips that a hidden prompt would not show; piped input has no one
  // to ask, so its single line is taken as it stands.
  if (platform::standard_input_is_terminal()) {
    auto again = platform::read_secret_line("Password again: ");
    if (!again || *again != *first) return std::string("the passwords differ");
  }
  if (first->size() < kShortestPassword)
    return "a password has at least " + std::to_string(kShortestPassword) + " characters";
  return Password{*first};
}

// Touches `user` only after the hash exists, so a fault keeps the old password in force.
std::optional<std::string> set_password(User& user) {
  auto password = read_new_password();
  if (auto* fault = std::get_if<std::string>(&password)) return *fault;
  auto hash = hash_secret(std::get<Password>(password).text);
  if (!hash) return std::string("the password could not be hashed (out of memory?)");
  user.password_hash = *hash;
  return std::nullopt;
}

// Changes `users` as the action says; says what it did on standard output.
std::optional<std::string> apply(const UserOptions& o, std::vector<User>& users) {
  // Points into the vector, so it must not be used once the vector has grown or shrunk. It is null
  // when no user has the name, which is what add wants and the other actions refuse.
  User* user = o.name ? find_user(users, *o.name) : nullptr;
  if (o.action == "add") {
    if (auto fault = check_user_name(*o.name)) return fault;
    if (user) return "there is a user " + *o.name + " already (user passwd changes the password)";
    // The password is set on a separate User, and the list grows only when that worked, so no
    // account without a hash can slip in.
    User added{*o.name, *o.role, "", std::nullopt};
    if (auto fault = set_password(added)) return fault;
    users.push_back(std::move(added));
    std::cout << "added " << *o.name << " (" << role_name(*o.role) << ")\n";
    return std::nullopt;
  }
  if (!user) return "there is no user " + *o.name;
  if (o.action == "passwd") {
    if (auto fault = set_password(*user)) return fault;
    std::cout << "changed the password of " << *o.name << '\n';
  } else if (o.action == "remove") {
    std::erase_if(users, [&](const User& u) { return u.name == *o.name; });
    std::cout << "removed " << *o.name << '\n';
  } else if (o.action == "add-key") {
    // Shown once; only its hash is kept.
    std::string key = random_token(24);
    auto hash = hash_secret(key);
    if (!hash) return std::string("the key could not be hashed (out of memory?)");
    user->api_key_hash = *hash;
    std::cout << key << '\n';
    std::cerr << "the API key of " << *o.name << " (replacing any earlier one); it is not shown again\n";
  }
  return std::nullopt;
}

}  // namespace

int run_user_verb(const std::vector<std::string>& args) {
  auto read = read_user_options(args);
  if (auto* fault = std::get_if<std::string>(&read)) return fail(*fault);
  const auto& o = std::get<UserOptions>(read);
  // Comes before any action that hashes or draws random bytes, since libsodium has to be
  // initialised first.
  if (!start_sodium()) return fail("libsodium could not start");
  auto path = o.users_file ? std::optional<std::filesystem::path>(*o.users_file) : default_users_path();
  if (!path) return fail("no data folder is known; give --users FILE");
  auto loaded = load_users(*path);
  if (auto* fault = std::get_if<std::string>(&loaded)) return fail(*fault);
  auto users = std::get<std::vector<User>>(std::move(loaded));
  // Has to leave before apply(), which dereferences the name that list does not have. Fields are
  // separated by tabs, and the third appears only for a user with an API key.
  if (o.action == "list") {
    for (const User& user : users)
      std::cout << user.name << '\t' << role_name(user.role) << (user.api_key_hash ? "\tapi key" : "") << '\n';
    return 0;
  }
  if (auto fault = apply(o, users)) return fail(*fault);
  if (auto fault = save_users(*path, users)) return fail(*fault);
  return 0;
}

}  // namespace tarnwick::server
