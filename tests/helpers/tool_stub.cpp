// A stand-in tool for the tests. Acts out its arguments in order:
//   --out TEXT / --err TEXT   write TEXT to standard output / error
//   --out-bytes HEX           write raw bytes (for invalid UTF-8)
//   --err-mb N                write N megabytes to standard error
//   --sleep SECONDS           sleep
//   --pid-file PATH           write our pid to PATH
//   --exit CODE               exit with CODE
//   --args-file PATH          write every argument, one a line, to PATH
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--out") std::fputs(value.c_str(), stdout);
    else if (flag == "--err") std::fputs(value.c_str(), stderr);
    else if (flag == "--out-bytes") {
      for (size_t k = 0; k + 1 < value.size(); k += 2)
        std::fputc(std::stoi(value.substr(k, 2), nullptr, 16), stdout);
    } else if (flag == "--err-mb") {
      std::string block(1 << 20, 'x');
      for (int n = std::atoi(value.c_str()); n > 0; --n) std::fwrite(block.data(), 1, block.size(), stderr);
    } else if (flag == "--sleep") std::this_thread::sleep_for(std::chrono::milliseconds(int(std::atof(value.c_str()) * 1000)));
    else if (flag == "--pid-file") std::ofstream(value) << getpid() << '\n';
    else if (flag == "--args-file") {
      std::ofstream out(value);
      for (int k = 0; k < argc; ++k) out << argv[k] << '\n';
    } else if (flag == "--exit") {
      std::fflush(nullptr);
      return std::atoi(value.c_str());
    } else continue;
    std::fflush(nullptr);
    ++i;
  }
  return 0;
}
