/*
 * Turns the accounts file into User records and back, and does the password hashing and random
 * tokens that sign-in rests on. Reading goes through a permission check, the JSON parser and the
 * field table user_fields; writing goes through user_json, which must use the same keys as that
 * table. Faults come back as text for the caller to show, and an empty optional from a writing or
 * checking function means success. The hashing and token functions use libsodium, so start_sodium
 * belongs before them.
 */
#include "server/users.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/lifecycle.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/temp_files.hpp"

namespace tarnwick::server {

namespace fs = std::filesystem;

namespace {

// Interactive limits: a sign-in costs tens of milliseconds and 64 MiB.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// The reader throws ReadFault for a role that role_named does not know; load_users catches it and
// puts the file's path in front.
Field<User> role_field() {
  return {"role", false, [](User& user, const Json& value) {
            auto role = role_named(read_string(value));
            if (!role) throw ReadFault{"unknown role " + describe_json_value(value)};
            user.role = *role;
          }};
}

const std::vector<Field<User>>& user_fields() {
  static const std::vector<Field<User>> fields = {
      field("name", &User::name),
      role_field(),
      field("password_hash", &User::password_hash),
      field("api_key_hash", &User::api_key_hash),
  };
  return fields;
}

// A user without an API key is written with an explicit null, so the key is present in every
// record.
Json user_json(const User& user) {
  Json out = {{"name", user.name}, {"role", role_name(user.role)}, {"password_hash", user.password_hash}};
  out["api_key_hash"] = user.api_key_hash ? Json(*user.api_key_hash) : Json(nullptr);
  return out;
}

// Any group or other bit counts, not just read: 0640 and 0610 give true, 0600 gives false. When
// stat fails the answer is false, and load_users goes on to open the file.
bool others_may_read(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

}  // namespace

// Must stay the mirror of role_named, since what this writes is read back through it. Every role
// but admin comes out as "viewer", so a third role needs its own case here.
std::string_view role_name(Role role) { return role == Role::admin ? "admin" : "viewer"; }

std::optional<Role> role_named(std::string_view name) {
  if (name == "admin") return Role::admin;
  if (name == "viewer") return Role::viewer;
  return std::nullopt;
}

std::optional<fs::path> default_users_path() {
  auto settings = default_settings_path();
  if (!settings) return std::nullopt;
  return settings->parent_path() / "users.json";
}

std::variant<std::vector<User>, std::string> load_users(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::vector<User>{};
  // Refused before a byte is read, so hashes that others could have seen are not used until the
  // owner has tightened the mode.
  if (others_may_read(path)) return path.string() + " may be read by others than its owner; run chmod 600 on it";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return "cannot read " + path.string();
  auto parsed = parse_external_json(text.str(), Duplicates::refuse);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) return path.string() + ": " + json_fault_text(*fault);
  try {
    const Json& root = std::get<Json>(parsed);
    // A root that is not an object gets the same message as an object without "users". The throw
    // lands in the catch below, like the faults of single records.
    if (!root.is_object() || !root.contains("users")) throw ReadFault{"missing field `users`"};
    return read_sequence<User>(root["users"],
                               [](const Json& item) { return read_record(item, "User", user_fields()); });
  } catch (const ReadFault& fault) {
    return path.string() + ": " + fault.message;
  }
}

std::optional<std::string> save_users(const fs::path& path, const std::vector<User>& users) {
  // Every file and folder made here is the owner's alone from its first
  // byte. The mask is the process's: only the single-threaded verb writes.
  mode_t old_mask = ::umask(077);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  Json list = Json::array();
  for (const User& user : users) list.push_back(user_json(user));
  // The error is kept rather than returned at once, so that the old mask is restored on the
  // failure path too.
  auto error = write_file_atomically(path, Json{{"users", list}}.dump(2) + "\n");
  ::umask(old_mask);
  if (error) return error;
  // load_users refuses a file with any group or other bit, so the mode is set outright to 0600
  // here, whatever the write left.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return "cannot make " + path.string() + " private: " + ec.message();
  return std::nullopt;
}

std::optional<std::string> check_user_name(std::string_view name) {
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  auto fits = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; };
  if (name.empty() || name.size() > 64 || !std::ranges::all_of(name, fits))
    return "a user name is 1 to 64 letters, digits, '.', '_' or '-'";
  return std::nullopt;
}

// sodium_init gives 0 at first start, 1 when already started and -1 on failure, so calling this
// again does no harm.
bool start_sodium() { return sodium_init() >= 0; }

// The text holds its own random salt and limits, so hashing one secret twice gives two different
// texts; compare through verify_secret, never with ==. Gives none when libsodium fails, for
// instance for lack of memory.
std::optional<std::string> hash_secret(std::string_view secret) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, secret.data(), secret.size(), kOpsLimit, kMemLimit) != 0) return std::nullopt;
  return std::string(hash);
}

bool verify_secret(const std::string& hash, std::string_view secret) {
  // An unknown user is checked against a hash of nothing, so the time
  // taken does not tell which names exist.
  static const std::string stand_in = hash_secret("").value_or("");
  const std::string& checked = hash.empty() ? stand_in : hash;
  bool matches = crypto_pwhash_str_verify(checked.c_str(), secret.data(), secret.size()) == 0;
  // The second condition keeps an unknown user out even when the secret matches the hash of
  // nothing.
  return matches && !hash.empty();
}

std::string random_token(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a terminating null, hence the extra character, which pop_back drops
  // again: 32 bytes need a buffer of 65 and give 64 digits.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

// The pointer leads into `users` itself, so it dangles once the vector grows or is reordered.
// Names compare exactly, case included.
User* find_user(std::vector<User>& users, std::string_view name) {
  auto found = std::ranges::find(users, name, &User::name);
  return found == users.end() ? nullptr : &*found;
}

const User* find_user(const std::vector<User>& users, std::string_view name) {
  auto found = std::ranges::find(users, name, &User::name);
  return found == users.end() ? nullptr : &*found;
}

}  // namespace tarnwick::server
