/*
 * Answers where things live on Windows, asking the environment first for the data root, the search
 * path and the player's folder. Variables are read through environment, which treats an empty
 * value like an unset one, so the fallbacks apply to both. Data, cache and state all resolve to
 * the same folder, so callers must keep their names apart within it.
 */
#include "platform/paths.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwctype>
#include <string>
#include <system_error>
#include <vector>

#include "platform/windows_system.hpp"

namespace tarnwick::platform {

namespace fs = std::filesystem;
using windows::widen;

namespace {

std::optional<std::wstring> environment(const wchar_t* name) {
  // With no buffer the call returns the size including the final null, while the second call
  // returns the length without it. For "C:\T" that is 5, then 4, and the resize drops the spare
  // character.
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  if (value.empty()) return std::nullopt;
  return value;
}

bool is_program_file(const fs::path& candidate) {
  DWORD attributes = ::GetFileAttributesW(candidate.c_str());
  // The attributes must be compared with the failure value first, since that value has every bit
  // set.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string program_file_name(std::string_view name) { return std::string(name) + ".exe"; }

fs::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // A result above MAX_PATH is the size that would have been needed, and the buffer then holds no
  // usable path.
  if (length > 0 && length <= MAX_PATH) return fs::path(std::wstring(buffer, length));
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path(L"C:\\Windows\\Temp") : dir;
}

// %LOCALAPPDATA%, else the known folder it normally names.
std::optional<fs::path> local_data_dir() {
  if (auto value = environment(L"LOCALAPPDATA"); value && fs::path(*value).is_absolute()) return fs::path(*value);
  wchar_t* known = nullptr;
  std::optional<fs::path> dir;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK) dir = fs::path(known);
  ::CoTaskMemFree(known);
  return dir;
}

// Windows keeps caches in the same local (never roaming) folder.
std::optional<fs::path> local_cache_dir() { return local_data_dir(); }

// And state that must outlive a crash too (%LOCALAPPDATA%).
std::optional<fs::path> local_state_dir() { return local_data_dir(); }

std::optional<fs::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit is cut off and the returned length equals the buffer size, so only
    // a smaller length proves it complete. The buffer grows from 260 to 520 characters and so on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a longer buffer
  }
}

// A name without an extension is tried with each of %PATHEXT% too, as the
// command processor does.
std::optional<fs::path> find_on_search_path(std::string_view name) {
  auto search = environment(L"PATH");
  if (!search) return std::nullopt;
  fs::path file = widen(name);
  // The empty extension comes first, so the name exactly as given wins over the extended ones
  // within a folder.
  std::vector<std::wstring> extensions = {L""};
  if (!file.has_extension()) {
    std::wstring list = environment(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
    // For ".COM;.EXE" (9 characters) the pieces start at 0 and 5; start then becomes 10 and ends
    // the loop.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(L';', start);
      if (end == std::wstring::npos) end = list.size();
      std::wstring extension = list.substr(start, end - start);
      for (auto& c : extension) c = static_cast<wchar_t>(std::towlower(c));  // ".EXE" finds "tool.exe"
      if (!extension.empty()) extensions.push_back(extension);
      start = end + 1;
    }
  }
  std::wstring_view rest(*search);
  while (true) {
    size_t separator = rest.find(L';');
    std::wstring_view dir = rest.substr(0, separator);
    if (!dir.empty()) {
      // Every extension is tried in one folder before the next folder, so an earlier folder wins
      // whatever the extension.
      for (const auto& extension : extensions) {
        fs::path candidate = fs::path(dir) / (file.native() + extension);
        if (is_program_file(candidate)) return candidate;
      }
    }
    if (separator == std::wstring_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

// Builds the path without checking that the player is there.
fs::path vlc_path() {
  fs::path program_files = environment(L"ProgramFiles").value_or(L"C:\\Program Files");
  return program_files / L"VideoLAN" / L"VLC" / L"vlc.exe";
}

std::string_view path_separators() { return "\\/"; }

}  // namespace tarnwick::platform
