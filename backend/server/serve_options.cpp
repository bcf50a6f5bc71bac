/*
 * Turns the words after "serve", and the TOML file they may name, into one ServeOptions. File
 * entries and command-line words both pass through take(), so a value meets the same checks from
 * either source; only the allow-plain-http switch is set apart from it. Parsing judges each value
 * alone, and check_exposure afterwards judges the combination, so it has to run on the finished
 * options before a server listens.
 */
#include "server/serve_options.hpp"

#include <toml++/toml.h>

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace tarnwick::server {

namespace {

std::optional<std::string> read_listen(ServeOptions& o, const std::string& value) {
  // ADDRESS, ADDRESS:PORT, [V6]:PORT or :PORT
  std::string address = value, port;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:9000"
  // gives address "::1" and port "9000", and "[::1]" alone leaves the port as it was.
  if (value.starts_with('[')) {
    auto close = value.find(']');
    if (close == std::string::npos) return "--listen " + value + ": an IPv6 address ends with ]";
    address = value.substr(1, close - 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') return "--listen " + value + ": expected :PORT after ]";
      port = value.substr(close + 2);
    }
  } else if (auto colon = value.rfind(':'); colon != std::string::npos && value.find(':') == colon) {
    address = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  // An empty part keeps what the options already hold: ":9000" changes the port and leaves the
  // address alone.
  if (!address.empty()) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(address, ec);
    if (ec) return "--listen " + value + ": " + address + " is not an IP address";
    o.address = address;
  }
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, fault] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so the end test refuses "80x". The
    // range test must precede the cast, which would turn 65537 into 1.
    if (fault != std::errc() || end != port.data() + port.size() || number > 65535)
      return "--listen " + value + ": the port is a number up to 65535 (0: any free one)";
    o.port = static_cast<uint16_t>(number);
  }
  return std::nullopt;
}

// Zero is refused along with signs, blanks and trailing text; the upper limit is seven days, 7 *
// 24 * 60 = 10080 minutes.
std::optional<std::string> read_idle(ServeOptions& o, const std::string& value) {
  unsigned minutes = 0;
  auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), minutes);
  if (fault != std::errc() || end != value.data() + value.size() || minutes == 0 || minutes > 7 * 24 * 60)
    return "--idle-minutes needs a number of minutes from 1 to 10080";
  o.idle = std::chrono::minutes(minutes);
  return std::nullopt;
}

// The one list of names that need a value, used for the file's keys as well as the command line. A
// new option has to be added both here and in take(), or it is refused as unknown.
bool takes_value(const std::string& name) {
  return name == "listen" || name == "tls-cert" || name == "tls-key" || name == "library" || name == "host" ||
         name == "users" || name == "settings" || name == "idle-minutes" || name == "config";
}

// One option with a value, from the command line or the file.
std::optional<std::string> take(ServeOptions& o, const std::string& name, const std::string& value) {
  if (name == "listen") return read_listen(o, value);
  if (name == "tls-cert")
    o.tls_cert = value;
  else if (name == "tls-key")
    o.tls_key = value;
  else if (name == "library")
    o.libraries.push_back(value);
  else if (name == "host")
    o.host_names.push_back(value);
  else if (name == "users")
    o.users_file = value;
  else if (name == "settings")
    o.settings_file = value;
  else if (name == "idle-minutes")
    return read_idle(o, value);
  else
    return "unknown option --" + name;
  return std::nullopt;
}

// serve.toml: the same names as the options; `library` and `host` are lists.
std::optional<std::string> read_config(ServeOptions& o, const std::string& file) {
  toml::table table;
  try {
    table = toml::parse_file(file);
  } catch (const toml::parse_error& fault) {
    return file + ": " + std::string(fault.description());
  }
  for (const auto& [key, node] : table) {
    std::string name(key.str());
    auto fault = [&](const std::string& what) { return file + ": " + name + " " + what; };
    // A file may not name a further file, so reading never nests. The plain-HTTP switch is let
    // through by name because it takes no value and is therefore absent from takes_value.
    if (name == "config" || (!takes_value(name) && name != "allow-plain-http")) return fault("is no option of serve");
    if (name == "allow-plain-http") {
      if (!node.is_boolean()) return fault("is true or false");
      o.allow_plain_http = node.as_boolean()->get();
      continue;
    }
    std::vector<std::string> values;
    if (auto* list = node.as_array()) {
      // Only the two options that take() appends may be lists; for the others each item would
      // overwrite the one before.
      if (name != "library" && name != "host") return fault("takes one value, not a list");
      for (const auto& item : *list) {
        if (!item.is_string()) return fault("lists strings");
        values.push_back(item.as_string()->get());
      }
    } else if (node.is_string()) {
      values.push_back(node.as_string()->get());
    } else if (node.is_integer() && name == "idle-minutes") {
      // Goes back to text so that read_idle applies its range check: -5 becomes "-5" and is
      // refused there.
      values.push_back(std::to_string(node.as_integer()->get()));
    } else {
      return fault("has a value of the wrong type");
    }
    for (const auto& value : values)
      if (auto error = take(o, name, value)) return file + ": " + *error;
  }
  return std::nullopt;
}

}  // namespace

std::variant<ServeOptions, std::string> read_serve_options(const std::vector<std::string>& args) {
  ServeOptions o;
  // The file first, so the command line has the last word.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--config")
      if (auto fault = read_config(o, args[i + 1])) return *fault;
  // Because the file was read into the same object, lists grow and single values are overwritten:
  // a file with library "/a" followed by --library /b opens both, while --listen on the command
  // line replaces the file's address or port.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--allow-plain-http") {
      o.allow_plain_http = true;
      continue;
    }
    if (!word.starts_with("--")) return "unexpected " + word + " (give folders with --library)";
    std::string name = word.substr(2), value;
    // Both spellings work: "--listen=:9000" splits into "listen" and ":9000", and "--listen :9000"
    // takes the next word, even one that begins with dashes.
    auto equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (takes_value(name)) {
      if (i + 1 >= args.size()) return word + " needs a value";
      value = args[++i];
    }
    if (!takes_value(name)) return "unknown option " + word;
    // Its file was read in the first pass; here the name and its value are only stepped over.
    if (name == "config") continue;
    if (auto fault = take(o, name, value)) return *fault;
  }
  return o;
}

bool is_loopback(const std::string& address) {
  if (address == "localhost") return true;
  boost::system::error_code ec;
  auto parsed = boost::asio::ip::make_address(address, ec);
  return !ec && parsed.is_loopback();
}

std::optional<std::string> check_exposure(const ServeOptions& o) {
  // Comes before the exposure test, which can then look at the certificate alone, knowing that the
  // key is there too.
  if (o.tls_cert.has_value() != o.tls_key.has_value()) return std::string("TLS needs both --tls-cert and --tls-key");
  if (!is_loopback(o.address) && !o.tls_cert && !o.allow_plain_http)
    return "listening on " + o.address +
           " would send passwords in plain text: give --tls-cert and --tls-key, or --allow-plain-http "
           "behind a reverse proxy that adds TLS or on a network you trust";
  if (o.libraries.empty()) return std::string("give at least one folder a browser may open: --library PATH");
  return std::nullopt;
}

}  // namespace tarnwick::server
