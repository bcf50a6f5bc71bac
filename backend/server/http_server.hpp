#pragma once
// The server: the pages from inside the executable, sign-in and sign-out,
// the command table over HTTP and its channels and pushes over a WebSocket,
// on one thread of Asio. Every request meets web_rules before a command.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "server/serve_options.hpp"

namespace tarnwick::server {

class TidyQueue;

struct ServerConfig {
  ServeOptions options;
  std::filesystem::path users_file;
  TidyQueue* tidy_queue = nullptr;  // where the webhook's files go; none refuses them
};

class HttpServer {
 public:
  // `state` must outlive the server; its workers are joined before the
  // server goes (their channels post to it).
  HttpServer(std::shared_ptr<AppState> state, ServerConfig config);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Loads the certificate and binds the address; gives the fault.
  std::optional<std::string> listen();
  // The port bound (the one asked for, or the system's pick for port 0).
  uint16_t port() const;
  // Serves on the calling thread until stop().
  void run();
  // From any thread.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::server
