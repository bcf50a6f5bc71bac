#pragma once
// Where a verb's runs report: a progress bar on standard error when it is a
// terminal, and with --json every event as a line on standard output.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"

namespace tarnwick::cli {

// Standard output, one line at a time from any thread.
void print_line(const std::string& text);

class ProgressChannel : public Channel {
 public:
  // `names` are the paths of the run's files in the order it handles them;
  // `bar` draws on standard error, `json` echoes every event.
  ProgressChannel(std::string label, std::vector<std::string> names, bool bar, bool json);
  ~ProgressChannel() override;

  // Draws "file_done" (identification) and "progress" (processing) events.
  void send(const RunEvent& event) override;

  // Clears the bar; later events still reach --json.
  void finish();

 private:
  void draw(uint64_t done, uint64_t total, double percent, std::optional<double> within);
  Json for_scripts(const RunEvent& event) const;

  std::string label_;
  std::vector<std::string> names_;
  bool bar_;
  bool json_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  bool drawn_ = false;
};

}  // namespace tarnwick::cli
