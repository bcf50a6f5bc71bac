#pragma once
// Text rules shared by the whole backend: tool output is UTF-8 decoded with
// replacement, never rejected.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode white space at both ends (the input must be valid UTF-8).
std::string_view trim_unicode(std::string_view text);

// Trims space, tab, carriage return and line feed.
std::string_view trim_ascii(std::string_view text);

// Full Unicode lower-casing.
std::string to_lower_full(std::string_view text);

// Lower-cases ASCII letters only.
std::string to_lower_ascii(std::string_view text);

// At most the first `limit` characters of `text`, followed by "…" when
// something was cut: error texts quote a bad value without echoing all of it.
// Invalid UTF-8 is replaced first.
inline constexpr size_t kQuotedPrefix = 64;
std::string short_prefix(std::string_view text, size_t limit = kQuotedPrefix);

// `text` as a terminal may show it: as it is when it holds only printable
// UTF-8, else quoted as shells quote such names ($'a\nb'), each control
// character and invalid byte escaped. A name then cannot forge or erase a line
// of a tool's output, and the quoted form names the same bytes in a shell.
std::string terminal_safe(std::string_view text);

// A decimal number with one optional leading "+" and nothing else around it
// (the rule for numbers kept in texts: tag values, `tag_bps`, process ids in
// our file names).
template <class Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  Unsigned value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tarnwick
