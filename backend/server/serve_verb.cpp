/*
 * Starts the server in stages and takes it down again in a fixed order. Options, accounts and
 * library roots are checked before the backend starts, so a mistake in them ends with a message
 * and status 2 before any worker exists. The calling thread then stays in run() until a stop
 * signal, after which the webhook queue, the workers and the server end in that order.
 */
#include "server/serve_verb.hpp"

#include <atomic>
#include <iostream>

#include "app/library_roots.hpp"
#include "app/lifecycle.hpp"
#include "platform/console.hpp"
#include "server/http_server.hpp"
#include "server/users.hpp"

namespace tarnwick::server {

namespace {

int fail(const std::string& text) {
  std::cerr << "tarnwick-cli serve: " << text << '\n';
  return 2;
}

}  // namespace

int run_serve_verb(const std::vector<std::string>& args, FileTidier tidier) {
  auto read = read_serve_options(args);
  if (auto* fault = std::get_if<std::string>(&read)) return fail(*fault);
  ServeOptions options = std::get<ServeOptions>(std::move(read));
  if (auto fault = check_exposure(options)) return fail(*fault);
  if (!start_sodium()) return fail("libsodium could not start");

  auto users_file = options.users_file ? options.users_file : default_users_path();
  if (!users_file) return fail("no data folder is known; give --users FILE");
  auto users = load_users(*users_file);
  if (auto* fault = std::get_if<std::string>(&users)) return fail(*fault);
  if (std::get<std::vector<User>>(users).empty())
    return fail("no one may sign in yet: add an account with tarnwick-cli user add NAME --role admin");

  auto roots = resolve_library_roots(options.libraries);
  if (auto* fault = std::get_if<std::string>(&roots)) return fail(*fault);
  auto settings = options.settings_file ? options.settings_file : default_settings_path();
  if (!settings) return fail("no data folder is known; give --settings FILE");

  std::shared_ptr<AppState> state = start_backend(*settings);
  state->library_roots = std::get<std::vector<std::filesystem::path>>(std::move(roots));
  // Made first: the threads started later leave the signals to its waiter.
  // A stop asked for before the server runs is kept for it.
  std::atomic<bool> stop_asked{false};
  std::atomic<HttpServer*> serving{nullptr};
  // The handler sets the flag before it reads the pointer, while the code below sets the pointer
  // before it reads the flag. Whichever side comes second sees the other's store, so a signal
  // during startup is not lost; swapping either pair would open a gap.
  platform::StopSignals stop([&] {
    stop_asked.store(true);
    if (HttpServer* running = serving.load()) running->stop();
  });
  TidyQueue hooks(state, std::move(tidier));
  std::optional<HttpServer> server;
  server.emplace(state, ServerConfig{options, *users_file, &hooks});
  if (auto fault = server->listen()) return fail(*fault);
  serving.store(&*server);
  if (stop_asked.load()) server->stop();
  bool ipv6 = options.address.find(':') != std::string::npos;
  std::cerr << "tarnwick-cli serve: listening on " << (options.tls_cert ? "https" : "http") << "://"
            << (ipv6 ? "[" + options.address + "]" : options.address) << ':' << server->port() << "/" << std::endl;
  server->run();
  // A later signal then finds no server to stop.
  serving.store(nullptr);
  // The server goes last: it holds a pointer to the queue, and the workers' channels post to it.
  hooks.stop();
  stop_workers(*state);
  server.reset();
  return 0;
}

}  // namespace tarnwick::server
