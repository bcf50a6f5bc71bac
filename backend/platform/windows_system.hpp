#pragma once
// What the Windows side of the platform shares: text is UTF-8 inside the
// program and UTF-16 at every system call; the system's error texts; command
// lines. Windows builds only.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform::windows {

// Invalid sequences become U+FFFD in either direction.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's description of a Windows error code, as UTF-8 without the
// line break the system appends.
std::string system_error_text(unsigned long code);
std::string last_error_text();

// One argument spelled so that both the C runtime's parser and
// CommandLineToArgvW read it back unchanged: quoted when it is empty or holds
// white space or a quote, backslashes doubled only where a quote follows.
std::wstring quote_argument(std::wstring_view argument);

// The whole command line for CreateProcessW: the program, quoted, then the
// arguments (UTF-8) quoted one by one.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tarnwick::platform::windows
