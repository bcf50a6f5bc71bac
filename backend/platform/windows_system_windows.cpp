/*
 * Converts text between UTF-8 and UTF-16, turns Windows error codes into messages and builds
 * command lines for starting programs. Error texts arrive as UTF-16 and leave through narrow;
 * command_line widens each argument before quote_argument spells it. Nothing is kept between
 * calls, but last_error_text reads the calling thread's last error, so call it before another
 * system call can replace that value.
 */
#include "platform/windows_system.hpp"

#include <windows.h>

namespace tarnwick::platform::windows {

std::wstring widen(std::string_view utf8) {
  // The conversion call treats a zero length as an error, so empty text returns early.
  if (utf8.empty()) return {};
  // The first call has no output buffer and only measures; the second fills a string of exactly
  // that size. The explicit input length means no terminator is counted.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  // A code without a message leaves the buffer null and the length 0, so 99999 gives "error
  // 99999".
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

std::string last_error_text() { return system_error_text(::GetLastError()); }

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    // A run of backslashes is held back until the next character shows how to write it: one before
    // a quote becomes three and the quote, one before a letter stays one.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each is doubled and the
    // quote escaped; elsewhere they stand as they are.
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');  // they precede the closing quote
  quoted += L'"';
  return quoted;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program name follows its own rule (no escapes; a path holds no
  // quote), so it is always quoted whole.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& arg : args) line += L" " + quote_argument(widen(arg));
  return line;
}

}  // namespace tarnwick::platform::windows
