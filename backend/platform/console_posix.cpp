/*
 * Asks the system about the terminal, reads a line without echo, and turns stop signals into a
 * callback. StopSignals blocks both signals, and its waiter thread takes them with sigwait,
 * running the callback for each one taken. Destruction wakes that thread with a signal too, and a
 * flag set beforehand tells it to return.
 */
#include "platform/console.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>


namespace tarnwick::platform {

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_secret_line(const std::string& prompt) {
  termios saved{};
  // Counts as a terminal only if its settings were saved, since they are put back afterwards.
  bool terminal = standard_input_is_terminal() && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::cerr << prompt << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the prompt's line is ended here.
    std::cerr << '\n';
  }
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int standard_error_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
  sigset_t set = stop_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this, set] {
    for (;;) {
      int signal = 0;
      if (::sigwait(&set, &signal) != 0) continue;
      if (stopping_.load()) return;
      on_stop_();
    }
  });
}

StopSignals::~StopSignals() {
  stopping_.store(true);
  ::pthread_kill(waiter_.native_handle(), SIGTERM);
  // Waits for a callback still running, so `on_stop_` outlives its use.
  waiter_.join();
  sigset_t set = stop_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace tarnwick::platform
