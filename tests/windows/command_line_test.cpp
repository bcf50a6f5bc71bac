// Command lines by the Windows rules: each argument reaches the tool as it
// was given, whether the tool parses with the C runtime or with
// CommandLineToArgvW.
#include <gtest/gtest.h>

#include "platform/windows_system.hpp"
#include "support.hpp"

using namespace windows_tests;
using platform::windows::narrow;
using platform::windows::quote_argument;
using platform::windows::widen;

namespace {

struct QuotingCase {
  const char* label;
  std::string argument;
  std::string spelled;  // as it stands on the command line
};

// Quotes are added only for an empty argument or one with white space or a quote mark. Backslashes
// are doubled only where a quote mark follows, be it one from the text or the closing one: two
// before a quote become four, and a fifth escapes the quote itself. This is why "C:\media\" stays
// as it is while "C:\My Media\" ends in two backslashes.
const std::vector<QuotingCase> kQuotingCases = {
    {"plain", "--identify", "--identify"},
    {"empty", "", "\"\""},
    {"space", "two words", "\"two words\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"only a space", " ", "\" \""},
    {"quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
    {"a lone quote", "\"", "\"\\\"\""},
    {"backslashes stand alone", "C:\\media\\a.mkv", "C:\\media\\a.mkv"},
    {"network path", "\\\\server\\share\\x.mkv", "\\\\server\\share\\x.mkv"},
    {"trailing backslash, no space", "C:\\media\\", "C:\\media\\"},
    {"trailing backslash with space", "C:\\My Media\\", "\"C:\\My Media\\\\\""},
    {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"a lone backslash", "\\", "\\"},
    {"non-ASCII letters", "Gr\u00f6\u00dfe \u65e5\u672c \u0418\u0432\u0430\u043d", "\"Gr\u00f6\u00dfe \u65e5\u672c \u0418\u0432\u0430\u043d\""},
    {"option-like title", "--title=@x \"y\" \\", "\"--title=@x \\\"y\\\" \\\\\""},
    {"line break", "one\ntwo", "\"one\ntwo\""},
};

// Every item must end in a NUL, and text after the last one is dropped. Two NULs in a row give an
// empty item, which lets the empty argument be counted.
std::vector<std::string> split_at_nul(const std::string& bytes) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(bytes.substr(start, end - start));
  return items;
}

}  // namespace

TEST(CommandLine, QuotesEachArgumentByTheWindowsRules) {
  for (const auto& [label, argument, spelled] : kQuotingCases)
    EXPECT_EQ(narrow(quote_argument(widen(argument))), spelled) << label;
}

// Every case in one command line, read back by a tool that prints what both
// parsers made of it.
TEST(CommandLine, ArgumentsReachTheToolIntact) {
  // The mode comes first, so the tool treats all that follows as data, even arguments that look
  // like options.
  std::vector<std::string> args = {"--print-args"};
  for (const auto& item : kQuotingCases) args.push_back(item.argument);
  auto outcome = run_tool(args);
  ASSERT_TRUE(std::holds_alternative<Finished>(outcome)) << std::get<std::string>(outcome);
  const Finished& run = std::get<Finished>(outcome);
  ASSERT_EQ(run.exit, 0);
  // The tool keeps its two parsers apart by stream: the C runtime's view on standard output,
  // CommandLineToArgvW's on standard error.
  auto by_runtime = split_at_nul(run.out);
  auto by_shell = split_at_nul(run.err);
  // The sizes must match before the loop below indexes both lists.
  ASSERT_EQ(by_runtime.size(), kQuotingCases.size());
  ASSERT_EQ(by_shell.size(), kQuotingCases.size());
  for (size_t i = 0; i < kQuotingCases.size(); ++i) {
    EXPECT_EQ(by_runtime[i], kQuotingCases[i].argument) << "C runtime: " << kQuotingCases[i].label;
    EXPECT_EQ(by_shell[i], kQuotingCases[i].argument) << "CommandLineToArgvW: " << kQuotingCases[i].label;
  }
}

TEST(CommandLine, ProgramIsQuotedWhole) {
  // Without quotes the space in the path could end the program name early.
  EXPECT_EQ(narrow(platform::windows::command_line(fs::path(L"C:\\Program Files\\mkvmerge.exe"), {"a b", "c"})),
            "\"C:\\Program Files\\mkvmerge.exe\" \"a b\" c");
}
