#pragma once
// What the command-line verbs need of the terminal: whether standard error
// is one and how wide it is, and Ctrl+C.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tarnwick::platform {

bool standard_error_is_terminal();
bool standard_input_is_terminal();

// One line from standard input without its line end; from a terminal it is
// read with echo off after `prompt` goes to standard error. None at the end
// of input.
std::optional<std::string> read_secret_line(const std::string& prompt);

// Columns of the terminal on standard error; 80 when it cannot be told.
int standard_error_columns();

// While it lives, an interrupt or termination request (SIGINT, SIGTERM) runs
// `on_stop` on a thread of its own instead of ending the process. Make it
// before any other thread starts: the threads started later inherit the
// blocked signals, so the waiting thread is the only one that takes them.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void()> on_stop_;
  std::atomic<bool> stopping_{false};  // the waiter returns instead of reporting
  std::thread waiter_;
};

}  // namespace tarnwick::platform
