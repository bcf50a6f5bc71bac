#include <gtest/gtest.h>

#include "core/text.hpp"

using namespace tarnwick;

TEST(Text, LossyDecodingReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\uFFFD");  // truncated sequence: one replacement
  // C0 can never start a sequence and AF only continues one, so each is replaced alone.
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode("\u00a0 \t text \u2003\n"), "text");
  EXPECT_EQ(trim_unicode(" \n "), "");
  EXPECT_EQ(trim_ascii("\r\n Progress: 5%\r"), "Progress: 5%");
}

TEST(Text, FullLowerCasing) {
  EXPECT_EQ(to_lower_full("ENGLISH (SDH)"), "english (sdh)");
  EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");  // dotted capital I lower-cases to two code points
  EXPECT_EQ(to_lower_ascii("MKV\u00c9"), "mkv\u00c9");
}

TEST(Text, ShortPrefixCutsLongValuesAtACharacter) {
  EXPECT_EQ(short_prefix("short"), "short");
  // The default limit is 64 characters, and the ellipsis comes on top.
  EXPECT_EQ(short_prefix(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(short_prefix(std::string(65, 'a')), std::string(64, 'a') + "\u2026");
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\u00e9";
  EXPECT_EQ(short_prefix(accents, 3), "\u00e9\u00e9\u00e9\u2026");  // never half a character
  EXPECT_EQ(short_prefix("a\xFF" "b", 2), "a\uFFFD\u2026");
  EXPECT_EQ(short_prefix(std::string(1'000'000, 'x'), 2), "xx\u2026");
}

// A name that would forge or erase a line is shown as a shell names it.
TEST(Text, TerminalSafeQuotesControlsAsShellsDo) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"Show S01E01.mkv", "Show S01E01.mkv"},
      {"AC\\DC it's 日本.mkv", "AC\\DC it's 日本.mkv"},  // printable: as it is
      {"z.mkv\ndone 9 of 9", "$'z.mkv\\ndone 9 of 9'"},
      {"hide\x1b[2K\x1b[1A\r", "$'hide\\e[2K\\e[1A\\r'"},
      {"a\tb'\\c", "$'a\\tb\\'\\\\c'"},
      {"c1\xC2\x85.mkv", "$'c1\\xc2\\x85.mkv'"},  // NEL, a C1 control
      {"bad\xFF\x7F", "$'bad\\xff\\x7f'"},
      {std::string_view("nul\0x", 5), "$'nul\\x00x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_safe(c.text), c.shown) << c.text;
}
