/*
 * Cuts names out of paths, rewrites episode marks in one form, compares paths and formats sizes.
 * Stems, extensions and the media test share one helper that finds the extension's dot, so they
 * agree on where a name divides. One scanner finds episode marks and returns views into the stem;
 * its callers turn the digits into text or keep just the position. No state is held between calls.
 */
#include "core/file_names.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::string final_component(const fs::path& path) {
  std::string name = path.filename().string();
  return name == ".." || name == "." ? std::string() : name;
}

// Position of the extension's dot in `name`, if there is one.
std::optional<size_t> extension_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

// Reads decimal digits as an unsigned 32-bit number; too large gives 0.
uint32_t read_u32_or_zero(std::string_view digits) {
  // from_chars reads ASCII digits only, so a run with other decimal digits fails or stops short of
  // the end and gives 0, as does 4294967296, one above the largest value.
  uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

}  // namespace

std::optional<std::string> extension_of(const fs::path& path) {
  std::string name = final_component(path);
  auto dot = extension_dot(name);
  if (!dot) return std::nullopt;
  std::string extension = name.substr(*dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::optional<std::string> stem_of(const fs::path& path) {
  std::string name = final_component(path);
  if (name.empty()) return std::nullopt;
  return std::string(name_stem(name));
}

std::string_view base_name(std::string_view path, std::string_view separators) {
  size_t last = path.find_last_of(separators);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string_view name_stem(std::string_view name) { return name.substr(0, extension_dot(name).value_or(name.size())); }

bool is_wanted_media(const fs::path& path) { return is_wanted_media_name(final_component(path)); }

bool is_wanted_media_name(std::string_view name) {
  auto dot = extension_dot(name);
  if (!dot || name.size() - *dot != 4) return false;
  std::string lower = to_lower_ascii(name.substr(*dot + 1));
  return lower == "mkv" || lower == "mp4";
}

namespace {

// One more episode of a mark that names several ("E05" of "S01E04E05",
// "-E05" of "S01E04-E05").
struct FurtherEpisode {
  bool dash;
  std::string_view digits;
};

// The texts are views into the stem that was searched, so a mark must not outlive it; `at` counts
// bytes.
struct EpisodeMark {
  size_t at;
  std::string_view season, episode;
  std::vector<FurtherEpisode> further;
};

std::optional<EpisodeMark> find_episode_mark(std::string_view stem) {
  // The pattern is s(\d+)e(\d+), case-insensitive and Unicode-aware: "s" also
  // matches the long s, and \d any decimal digit (which then reads as 0).
  const auto* bytes = stem.data();
  const auto length = static_cast<int32_t>(stem.size());
  // Moves `at` past one whole code point. U8_NEXT does not check for the end first, so `at` must
  // be below `length`; ill-formed bytes give a negative value, which the tests below reject.
  auto next = [&](int32_t& at) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    return c;
  };
  auto is_s = [](UChar32 c) { return c == 's' || c == 'S' || c == 0x017F; };
  auto is_e = [](UChar32 c) { return c == 'e' || c == 'E'; };
  auto is_digit = [](UChar32 c) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER; };
  // Consumes digits from `at`; gives the digit text, empty when none.
  auto digits = [&](int32_t& at) {
    int32_t begin = at;
    while (at < length) {
      int32_t probe = at;
      if (!is_digit(next(probe))) break;
      at = probe;
    }
    return stem.substr(static_cast<size_t>(begin), static_cast<size_t>(at - begin));
  };
  for (int32_t start = 0; start < length;) {
    int32_t at = start;
    UChar32 first = next(at);
    int32_t after_first = at;
    std::string_view season = is_s(first) ? digits(at) : std::string_view();
    std::string_view episode;
    if (!season.empty() && at < length && is_e(next(at))) episode = digits(at);
    if (!episode.empty()) {
      EpisodeMark mark{static_cast<size_t>(start), season, episode, {}};
      // "e<digits>" again, or "-e<digits>": the episodes one file holds.
      while (at < length) {
        // `at` moves on only after a complete further episode. "s1e4-e5" adds the digits "5" with
        // the dash set, while in "s1e4-720p" the dash leads to a "7", so the mark ends with one
        // episode.
        int32_t probe = at;
        UChar32 c = next(probe);
        const bool dash = c == '-';
        if (dash && probe < length) c = next(probe);
        if (!is_e(c)) break;
        std::string_view more = digits(probe);
        if (more.empty()) break;
        mark.further.push_back({dash, more});
        at = probe;
      }
      return mark;
    }
    // Resumes one character after the failed start, not where the attempt stopped: in "s1s2e3" the
    // first try fails at the second "s", which must still be tried as a start.
    start = after_first;
  }
  return std::nullopt;
}

}  // namespace

std::string episode_name_from_stem(std::string_view stem) {
  // A hidden file stays hidden: its name is its own.
  if (stem.starts_with('.')) return std::string(stem);
  auto mark = find_episode_mark(stem);
  if (!mark) return std::string(stem);
  // Large enough for two letters, two numbers of up to ten digits and the ending zero, 23 bytes.
  // Two digits are only the least width: episode 100 becomes "E100".
  char out[32];
  std::snprintf(out, sizeof out, "S%02uE%02u", read_u32_or_zero(mark->season), read_u32_or_zero(mark->episode));
  std::string name = out;
  for (const auto& more : mark->further) {
    std::snprintf(out, sizeof out, "%sE%02u", more.dash ? "-" : "", read_u32_or_zero(more.digits));
    name += out;
  }
  return name;
}

std::optional<size_t> episode_mark_at(std::string_view stem) {
  auto mark = find_episode_mark(stem);
  if (!mark) return std::nullopt;
  return mark->at;
}

std::string episode_name_of(const fs::path& path) {
  auto stem = stem_of(path);
  if (!stem || !is_valid_utf8(*stem)) return episode_name_from_stem("");
  return episode_name_from_stem(*stem);
}

bool has_control_character(std::string_view name) {
  // The cast matters where char is signed: the bytes of non-ASCII characters, 0x80 and up, would
  // be negative there and count as below 0x20.
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !has_control_character(name) &&
         name.find_first_of(platform::path_separators()) == std::string_view::npos;
}

// Compares spelling alone, without asking the file system: "a//b" equals "a/b", since repeated
// separators add no component, but "a/./b" does not.
bool same_path(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const fs::path& x, const fs::path& y) { return x.native() == y.native(); });
}

// Every component of the folder must be matched, so "/a/bc" does not lie in "/a/b", though its
// text begins the same.
bool lies_in(const fs::path& path, const fs::path& folder) {
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

std::string path_text(const fs::path& path) { return native_path_text(path.native()); }

std::string native_path_text(const fs::path::string_type& native) { return utf8_lossy(native); }

std::string size_text(uint64_t bytes) {
  constexpr double kMb = static_cast<double>(kBytesPerMb), kGb = kMb * 1024;
  const double value = static_cast<double>(bytes);
  char text[32];
  // The divisors are powers of 1024: 1610612736 bytes give "1.5 GB", 13107200 give "12.5 MB".
  if (value >= kGb) std::snprintf(text, sizeof text, "%.1f GB", value / kGb);
  else std::snprintf(text, sizeof text, "%.1f MB", value / kMb);
  return text;
}

std::optional<double> file_size_mb(const fs::path& path) {
  std::error_code ec;
  auto bytes = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<double>(bytes) / static_cast<double>(kBytesPerMb);
}

}  // namespace tarnwick
