#pragma once
// The accounts that may sign in to the server: names, roles, Argon2id hashes
// of their passwords and of their API keys, kept in a file only its owner
// may read. There is no built-in account.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::server {

// An admin changes things; a viewer sees everything and changes nothing.
enum class Role { admin, viewer };
std::string_view role_name(Role role);
std::optional<Role> role_named(std::string_view name);

struct User {
  std::string name;
  Role role = Role::viewer;
  std::string password_hash;                // crypto_pwhash_str's text
  std::optional<std::string> api_key_hash;  // the same, of the key a library manager sends
};

// Where the accounts live by default: users.json beside settings.json.
std::optional<std::filesystem::path> default_users_path();

// The accounts in `path`; none stored when the file is absent. A file that
// cannot be read, or that others than its owner may read, is a fault.
std::variant<std::vector<User>, std::string> load_users(const std::filesystem::path& path);

// Writes the accounts atomically, readable by the owner alone. Not for a
// process with other threads running (it sets the file mask).
std::optional<std::string> save_users(const std::filesystem::path& path, const std::vector<User>& users);

// A user name is 1 to 64 letters, digits, '.', '_' or '-'.
std::optional<std::string> check_user_name(std::string_view name);

// Argon2id through libsodium; false when the library cannot start.
bool start_sodium();
std::optional<std::string> hash_secret(std::string_view secret);
// Takes about as long for an unknown user (`hash` empty) as for a known one.
bool verify_secret(const std::string& hash, std::string_view secret);

// `bytes` random bytes as lower-case hex (session tokens, API keys).
std::string random_token(size_t bytes = 32);

User* find_user(std::vector<User>& users, std::string_view name);
const User* find_user(const std::vector<User>& users, std::string_view name);

}  // namespace tarnwick::server
