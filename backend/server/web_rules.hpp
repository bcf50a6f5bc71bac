#pragma once
// The rules every request meets before it reaches a command: the Host it
// names, the Origin it comes from, its session and token, and how often a
// client may fail to sign in. Plain records, no sockets: tested as they are.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/users.hpp"

namespace tarnwick::server {

using Clock = std::chrono::steady_clock;

// A Host header the server answers to: an IP address (a name bound to our
// address by a rebinding attack is never one), "localhost", or one of
// `names`, each with any port or none.
bool host_allowed(std::string_view host, const std::vector<std::string>& names);

// Whether `origin` ("https://nas:8470") names the same host and port as the
// request's Host: a page of ours, not one of another site.
bool same_origin(std::string_view origin, std::string_view host);

// The value of cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// The fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> form_fields(std::string_view body);

// The password of an Authorization header of the Basic scheme.
std::optional<std::string> basic_password(std::string_view header);

// Equal without telling by its time where two tokens differ.
bool tokens_equal(const std::string& a, const std::string& b);

struct Session {
  std::string user;
  Role role = Role::viewer;
  std::string password_hash;  // as at sign-in: a new password ends the session
  std::string token;          // sent with every change, as X-Tarnwick-Token
  Clock::time_point last_used;
};

// The signed-in sessions by their cookie; one ends when unused for `idle`.
class Sessions {
 public:
  explicit Sessions(Clock::duration idle) : idle_(idle) {}
  // The new session's cookie value.
  std::string open(const User& user, Clock::time_point now);
  // The live session of `cookie`, its idle time restarted.
  Session* find(const std::string& cookie, Clock::time_point now);
  // Whether `cookie`'s session still lives, without counting this as a use.
  bool alive(const std::string& cookie, Clock::time_point now) const {
    auto found = sessions_.find(cookie);
    return found != sessions_.end() && now - found->second.last_used <= idle_;
  }
  void close(const std::string& cookie) { sessions_.erase(cookie); }
  // Ends the sessions of users no longer in `users`, or whose role or
  // password changed since they signed in.
  void keep_only(const std::vector<User>& users);

 private:
  Clock::duration idle_;
  std::map<std::string, Session> sessions_;
};

// Failed sign-ins, by client address and by user name: after a few, each
// further attempt waits twice as long as the last (at most a quarter of an
// hour), and one that comes early is answered 429 without a look at the
// password.
class SignInThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  // How long `key` must still wait; none when it may try now.
  std::optional<Clock::duration> wait(const std::string& key, Clock::time_point now) const;
  void failed(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key) { failures_.erase(key); }

 private:
  struct Failures {
    int count = 0;
    Clock::time_point last;
  };
  std::map<std::string, Failures> failures_;
};

}  // namespace tarnwick::server
