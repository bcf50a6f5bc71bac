/*
 * Checks and takes apart what a request carries, and keeps the two tables behind sign-in. The free
 * functions work on header and body text alone and hold no state; malformed input yields false,
 * none or a skipped part rather than an exception of their own. Sessions and SignInThrottle take
 * the current time from the caller and sweep out old entries when one is added, so no timer is
 * needed. Neither table locks, so calls from several threads need guarding outside.
 */
#include "server/web_rules.hpp"

#include <sodium.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace tarnwick::server {

namespace {

// "name:port" → "name"; "[v6]:port" → "v6".
std::string_view without_port(std::string_view host) {
  // An IPv6 address has colons of its own, so the brackets and not the first colon mark its end.
  // With no closing bracket the name is empty, which host_allowed refuses.
  if (host.starts_with('[')) {
    auto close = host.find(']');
    return close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

bool is_ip_address(std::string_view name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(name), ec);
  return !ec;
}

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+')
      out += ' ';
    else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, a slash; the loop's own step then passes the last digit. A
      // '%' without two hex digits after it is kept as it stands.
      out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else
      out += text[i];
  }
  return out;
}

constexpr auto kLongestWait = std::chrono::minutes(15);
// Has to stay longer than kLongestWait, or the sweep in failed would drop a key that is still
// being made to wait.
constexpr auto kForgetAfter = std::chrono::hours(1);
constexpr size_t kMostRemembered = 10'000;

}  // namespace

bool host_allowed(std::string_view host, const std::vector<std::string>& names) {
  std::string_view name = without_port(host);
  if (name.empty()) return false;
  if (is_ip_address(name) || same_name(name, "localhost")) return true;
  // Both sides lose their port, so an allowed name may be written with one, but that port is not
  // enforced.
  return std::ranges::any_of(names, [&](const std::string& allowed) { return same_name(name, without_port(allowed)); });
}

bool same_origin(std::string_view origin, std::string_view host) {
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.starts_with(scheme)) return !host.empty() && same_name(origin.substr(scheme.size()), host);
  return false;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    auto equals = pair.find('=');
    // Split at the first '=', so a value may contain more of them. The first cookie of that name
    // wins.
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return std::string(pair.substr(equals + 1));
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::map<std::string, std::string> form_fields(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    auto end = body.find('&');
    // Pairs are cut apart before decoding, so an encoded '&' or '=' stays part of its field. A
    // pair without '=' is dropped, and a repeated name keeps its last value.
    std::string_view pair = body.substr(0, end);
    auto equals = pair.find('=');
    if (equals != std::string_view::npos)
      fields[url_decoded(pair.substr(0, equals))] = url_decoded(pair.substr(equals + 1));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return fields;
}

std::optional<std::string> basic_password(std::string_view header) {
  constexpr std::string_view kScheme = "Basic ";
  if (!header.starts_with(kScheme)) return std::nullopt;
  header.remove_prefix(kScheme.size());
  // Base64 text is longer than what it encodes, so the header's length is room enough; resize then
  // cuts to the real length.
  std::string decoded(header.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), header.data(), header.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  decoded.resize(length);
  auto colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Only the first colon separates, so a password may hold colons itself. The user name before it
  // is ignored.
  return decoded.substr(colon + 1);
}

bool tokens_equal(const std::string& a, const std::string& b) {
  // sodium_memcmp needs equal lengths, so sizes are compared first. Two empty tokens do not match,
  // so a missing token cannot equal an unset one.
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sessions::open(const User& user, Clock::time_point now) {
  std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.last_used > idle_; });
  std::string cookie = random_token();
  // Role and password hash are copied as they are now; keep_only compares these copies with the
  // current accounts.
  sessions_[cookie] = Session{user.name, user.role, user.password_hash, random_token(), now};
  return cookie;
}

void Sessions::keep_only(const std::vector<User>& users) {
  std::erase_if(sessions_, [&](const auto& entry) {
    const User* user = find_user(users, entry.second.user);
    return !user || user->role != entry.second.role || user->password_hash != entry.second.password_hash;
  });
}

Session* Sessions::find(const std::string& cookie, Clock::time_point now) {
  auto found = sessions_.find(cookie);
  if (found == sessions_.end()) return nullptr;
  // Idle for exactly idle_ still counts as live, as in alive. The pointer returned below holds
  // until that session is erased.
  if (now - found->second.last_used > idle_) {
    sessions_.erase(found);
    return nullptr;
  }
  found->second.last_used = now;
  return &found->second;
}

std::optional<Clock::duration> SignInThrottle::wait(const std::string& key, Clock::time_point now) const {
  auto found = failures_.find(key);
  if (found == failures_.end() || found->second.count < kFreeFailures) return std::nullopt;
  // The fifth failure brings 1 second, the sixth 2, the eighth 8; from the fifteenth on it would
  // be 1024, which kLongestWait cuts to 900. The cap of 10 also keeps the shift from overflowing.
  int doublings = std::min(found->second.count - kFreeFailures, 10);
  Clock::duration wait = std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kLongestWait);
  Clock::duration waited = now - found->second.last;
  if (waited >= wait) return std::nullopt;
  return wait - waited;
}

void SignInThrottle::failed(const std::string& key, Clock::time_point now) {
  std::erase_if(failures_, [&](const auto& entry) { return now - entry.second.last > kForgetAfter; });
  // A flood of made-up names must not grow the table without end.
  if (failures_.size() >= kMostRemembered && !failures_.count(key)) {
    // The key that failed longest ago makes room, and only for a new key; one already in the table
    // just counts on.
    auto oldest = std::ranges::min_element(failures_, {}, [](const auto& entry) { return entry.second.last; });
    failures_.erase(oldest);
  }
  Failures& entry = failures_[key];
  ++entry.count;
  entry.last = now;
}

}  // namespace tarnwick::server
