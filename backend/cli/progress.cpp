/*
 * Turns the events of a run into a progress bar on standard error and, for scripts, into JSON
 * lines on standard output. An event enters through send, which prints its JSON form first and
 * then, if the bar is on, hands its counts to draw. Each draw rewrites a single terminal line in
 * place, and finish wipes that line, as does the destructor. The channel's mutex guards the drawn
 * state, while one process-wide mutex keeps the output of several channels apart.
 */
#include "cli/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/text.hpp"
#include "platform/console.hpp"

namespace tarnwick::cli {

namespace {

// Shared by the bar and the JSON lines, which may land on one terminal. Code that also needs a
// channel's mutex_ takes that first; the reverse order could deadlock.
std::mutex output_mutex;

// Minutes are not split into hours: 125.4 gives "2:05", 3700 gives "61:40".
std::string clock_text(double seconds) {
  long total = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// The last `width` characters of a name, so the distinctive end shows.
std::string tail_of(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // The ellipsis takes one of the columns, hence the + 1. `width` must be at least 1, or substr
  // would start past the end and throw.
  return "…" + text.substr(text.size() - width + 1);
}

}  // namespace

void print_line(const std::string& text) {
  std::lock_guard lock(output_mutex);
  std::cout << text << '\n' << std::flush;
}

ProgressChannel::ProgressChannel(std::string label, std::vector<std::string> names, bool bar, bool json)
    : label_(std::move(label)), names_(std::move(names)), bar_(bar), json_(json) {}

ProgressChannel::~ProgressChannel() { finish(); }

void ProgressChannel::send(const RunEvent& event) {
  if (json_) print_line(Json{{"event", for_scripts(event)}}.dump());
  if (!bar_) return;
  if (const auto* identified = std::get_if<FileDone>(&event))
    draw(identified->done, identified->total, identified->pct, std::nullopt);
  if (const auto* progress = std::get_if<Progress>(&event)) {
    uint64_t done = progress->done;
    uint64_t total = progress->total;
    double overall = progress->overall_pct;
    // What the overall figure holds beyond the files finished is the current file's share.
    double within = total ? (overall / 100 * static_cast<double>(total) - static_cast<double>(done)) * 100 : 0;
    // With 1 of 4 files done and 40% overall, 1.6 files' worth less the 1 finished leaves 60%.
    draw(done, total, overall, std::clamp(within, 0.0, 100.0));
  }
}

// The event with its stage and, where it concerns one file, that file: a
// script tells identifying from processing and knows what moved.
Json ProgressChannel::for_scripts(const RunEvent& event) const {
  Json message = to_json(event);
  message["stage"] = label_;
  // "file_done" follows the file it counts; "progress" is within the file after those done.
  std::optional<uint64_t> index;
  // A `done` of 0 wraps round to the largest index, which the size check below turns away, so no
  // path is added.
  if (const auto* identified = std::get_if<FileDone>(&event)) index = identified->done - 1;
  if (const auto* progress = std::get_if<Progress>(&event)) index = progress->done;
  if (index && *index < names_.size()) message["path"] = names_[*index];
  return message;
}

void ProgressChannel::draw(uint64_t done, uint64_t total, double percent, std::optional<double> within) {
  std::lock_guard lock(mutex_);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Assumes a steady pace: 30 s spent at 25% leaves 30 * 75 / 25 = 90 s, "1:30 left". Up to 0.5%
  // no estimate is shown, which also keeps zero out of the division.
  std::string left = percent > 0.5 ? clock_text(elapsed * (100 - percent) / percent) + " left" : "";
  std::string current = done < names_.size() ? names_[done] : "";
  std::string head = label_ + " " + std::to_string(std::min(done + 1, total)) + "/" + std::to_string(total) + " [";
  constexpr int kBarWidth = 24;
  // The clamp keeps both string lengths below from going negative; 50% fills 12 of 24.
  int filled = static_cast<int>(std::clamp(percent, 0.0, 100.0) / 100 * kBarWidth);
  std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3.0f%% ", percent);
  std::string line = head + bar + pct + left + "  ";
  if (within && *within > 0) {
    char file_pct[24];
    std::snprintf(file_pct, sizeof file_pct, "(this file %.0f%%) ", *within);
    line += file_pct;
  }
  int columns = platform::standard_error_columns();
  // One column stays free so the line does not wrap: the carriage return and erase reach only the
  // last row.
  int room = columns - 1 - static_cast<int>(line.size());
  if (room > 8) line += tail_of(terminal_safe(current), static_cast<size_t>(room));
  std::lock_guard out(output_mutex);
  std::cerr << "\r\x1b[K" << line << std::flush;
  drawn_ = true;
}

void ProgressChannel::finish() {
  std::lock_guard lock(mutex_);
  if (!drawn_) return;
  std::lock_guard out(output_mutex);
  std::cerr << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

}  // namespace tarnwick::cli
