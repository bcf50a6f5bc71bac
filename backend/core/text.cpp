/*
 * Validates, repairs, trims, lower-cases, shortens and quotes text, mostly by walking UTF-8 with
 * ICU's macros. These move an index past one character and give a negative code point for an
 * ill-formed sequence, which validation rejects, lossy decoding replaces and terminal quoting
 * escapes byte by byte. Nothing is shared between calls; the trims return views into the caller's
 * text, which must outlive them.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace tarnwick {

bool is_valid_utf8(std::string_view bytes) {
  int32_t i = 0, length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  int32_t i = 0, length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    // "a\xFFb" grows from three bytes to five here, as the one bad byte becomes three.
    if (c < 0)
      out += "\xEF\xBF\xBD";  // U+FFFD, once per maximal invalid subpart
    else
      out.append(bytes.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  auto is_space_at = [&](int32_t at, int32_t& next) {
    UChar32 c;
    next = at;
    U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  int32_t begin = 0, length = static_cast<int32_t>(text.size()), next;
  while (begin < length && is_space_at(begin, next)) begin = next;
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Steps back over a whole character, so a three-byte space such as U+3000 goes at once, and
    // never below `begin`.
    U8_PREV(text.data(), begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  // Blank text ends here; substr would throw if given npos as its start.
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  // The root locale keeps the result independent of the user's language: Turkish rules would turn
  // "I" into a dotless i. The length in bytes may change.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); });
  return out;
}

std::string short_prefix(std::string_view text, size_t limit) {
  // A character takes at most four bytes, so this slice holds the first
  // `limit` of them; the rest of a huge value is never copied.
  std::string valid = utf8_lossy(text.substr(0, 4 * limit));
  // The slice may split its last character, which then reads as U+FFFD. With a limit of 2 the
  // slice has 8 bytes, at most 3 of them from the split character, so the 5 or more before it
  // already hold two characters and the U+FFFD is cut off.
  int32_t at = 0, length = static_cast<int32_t>(valid.size());
  for (size_t count = 0; at < length && count < limit; ++count) U8_FWD_1(valid.data(), at, length);
  // Reaching the slice's end does not prove that nothing was cut: with a limit of 2, two four-byte
  // characters and an "a" make 9 bytes, and only the size test sees the "a".
  if (at >= length && text.size() <= 4 * limit) return valid;
  valid.resize(static_cast<size_t>(at));
  return valid + "\xE2\x80\xA6";  // …
}

namespace {

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Calls `each(c, piece)` for each character of `text`; c < 0 for an invalid sequence.
template <class Each>
void for_each_character(std::string_view text, Each each) {
  int32_t i = 0, length = static_cast<int32_t>(text.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    each(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
}

std::string escaped(UChar32 c, std::string_view bytes) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case 0x1B: return "\\e";
    default: break;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    // Works on bytes, not the code point: U+009B is stored as C2 9B and becomes "\xc2\x9b".
    out += {'\\', 'x', kDigits[value >> 4], kDigits[value & 0xF]};
  }
  return out;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  // Only a control character or invalid byte brings on quoting. "it's" passes unchanged, but
  // followed by a line feed it becomes $'it\'s\n', where the quote needs its backslash.
  bool plain = true;
  for_each_character(text, [&](UChar32 c, std::string_view) { plain = plain && c >= 0 && !is_control(c); });
  if (plain) return std::string(text);
  std::string out = "$'";
  for_each_character(text, [&](UChar32 c, std::string_view piece) {
    if (c < 0 || is_control(c)) out += escaped(c, piece);
    else if (c == '\\' || c == '\'') (out += '\\') += static_cast<char>(c);
    else out += piece;
  });
  return out + "'";
}

}  // namespace tarnwick
