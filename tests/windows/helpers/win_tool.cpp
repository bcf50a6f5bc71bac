// A stand-in tool for the Windows tests. Reads its arguments as UTF-16 and
// writes UTF-8 bytes, untranslated. Acts out its arguments in order:
//   --out TEXT / --err TEXT   write TEXT to standard output / error
//   --out-bytes HEX           write raw bytes (for invalid UTF-8)
//   --err-mb N                write N megabytes to standard error
//   --sleep SECONDS           sleep
//   --pid-file PATH           write our process id to PATH
//   --exit CODE               exit with CODE
//   --report-job              print "in job: yes" or "in job: no", as found
//                             when the program started
//   --report-priority         print the priority class ("idle", ...)
// Or, as the only mode: --print-args ARG...  writes each ARG, as the C
// runtime parsed it, to standard output, and as CommandLineToArgvW parsed it
// to standard error, each ended by a NUL byte.
#include <windows.h>
// after windows.h, which it builds on
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Taken while the C runtime starts, before main: a tool started outside the
// job would find itself outside here.
const bool started_in_job = [] {
  BOOL in_job = FALSE;
  ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job);
  return in_job != FALSE;
}();

std::string utf8(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

void put(FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

const char* priority_name() {
  switch (::GetPriorityClass(::GetCurrentProcess())) {
    case IDLE_PRIORITY_CLASS: return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS: return "below normal";
    case NORMAL_PRIORITY_CLASS: return "normal";
    default: return "other";
  }
}

int print_args(int argc, wchar_t** argv) {
  for (int i = 2; i < argc; ++i) put(stdout, utf8(argv[i]) + '\0');
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 2; parsed && i < count; ++i) put(stderr, utf8(parsed[i]) + '\0');
  ::LocalFree(parsed);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc > 1 && std::wstring(argv[1]) == L"--print-args") return print_args(argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::wstring flag = argv[i];
    std::wstring value = i + 1 < argc ? argv[i + 1] : L"";
    if (flag == L"--report-job") {
      put(stdout, started_in_job ? "in job: yes" : "in job: no");
      continue;
    }
    if (flag == L"--report-priority") {
      put(stdout, priority_name());
      continue;
    }
    if (flag == L"--out") put(stdout, utf8(value));
    else if (flag == L"--err") put(stderr, utf8(value));
    else if (flag == L"--out-bytes") {
      std::string bytes;
      for (size_t k = 0; k + 1 < value.size(); k += 2) bytes += static_cast<char>(std::stoi(value.substr(k, 2), nullptr, 16));
      put(stdout, bytes);
    } else if (flag == L"--err-mb") {
      std::string block(1 << 20, 'x');
      for (int n = std::stoi(value); n > 0; --n) put(stderr, block);
    } else if (flag == L"--sleep") ::Sleep(static_cast<DWORD>(std::stod(value) * 1000));
    else if (flag == L"--pid-file") {
      // Written whole under a temporary name, then renamed: a reader never
      // sees half a number.
      std::wstring partial = value + L".partial";
      FILE* file = _wfopen(partial.c_str(), L"wb");
      if (!file) return 120;
      std::fprintf(file, "%lu\n", ::GetCurrentProcessId());
      std::fclose(file);
      ::MoveFileExW(partial.c_str(), value.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else if (flag == L"--exit") return std::stoi(value);
    else continue;
    ++i;
  }
  return 0;
}
