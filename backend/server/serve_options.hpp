#pragma once
// What `tarnwick-cli serve` is told: where it listens, with which certificate,
// which folders a browser may open, where the accounts are.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::server {

inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr uint16_t kDefaultPort = 8470;

struct ServeOptions {
  std::string address = kDefaultAddress;
  uint16_t port = kDefaultPort;
  std::optional<std::filesystem::path> tls_cert, tls_key;
  bool allow_plain_http = false;
  std::vector<std::string> libraries;   // the roots as given
  std::vector<std::string> host_names;  // names besides addresses and localhost the server answers to
  std::optional<std::filesystem::path> users_file;
  std::optional<std::filesystem::path> settings_file;
  std::chrono::minutes idle{30};  // a session unused this long ends
};

// Reads `serve.toml` (when given with --config) first, then the words after
// "serve", which add to its lists and replace its other values. A fault is
// one line naming what is wrong.
std::variant<ServeOptions, std::string> read_serve_options(const std::vector<std::string>& args);

// Whether `address` is a loopback address (127.0.0.0/8, ::1, localhost).
bool is_loopback(const std::string& address);

// The refusal of options that would expose the server by accident: a
// non-loopback address without TLS or --allow-plain-http, half a TLS pair,
// no library.
std::optional<std::string> check_exposure(const ServeOptions& options);

}  // namespace tarnwick::server
