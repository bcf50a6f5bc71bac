#pragma once
// Text rules shared by the whole backend: tool output is UTF-8 decoded with
// replacement, never rejected.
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

}  // namespace tarnwick
