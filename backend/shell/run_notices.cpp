/*
 * Passes a run's events on to the page, keeps the last progress event, hands it with the closing
 * event to a callback once, and words a desktop notice from such a pair.
 */
#include "shell/run_notices.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick::shell {

namespace {

std::string count_of(uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

void WatchedChannel::send(const RunEvent& event) {
  page_->send(event);
  // The page already has the event by now. The callback runs under this lock, so it must not send
  // on the same channel; it is emptied before the call, so a second end event reports nothing.
  std::lock_guard lock(mutex_);
  if (!ends_run(event)) last_progress_ = event;
  else if (on_end_) std::exchange(on_end_, nullptr)(last_progress_, event);
}

RunNotice run_end_notice(const RunEvent& last_progress, const RunEvent& done, size_t probe_failures) {
  RunNotice notice;
  if (const auto* processed = std::get_if<ProcessDone>(&done)) {
    uint64_t total = processed->total;
    // The cap keeps the unsigned subtraction below from wrapping: 5 errors in 3 files give "0
    // done, 3 failed".
    uint64_t failed = std::min(processed->error_count, total);
    uint64_t warnings = processed->warning_count;
    notice.title = total > 0 && failed >= total ? "Processing failed" : "Processing finished";
    // as the main window words it: "11 done, 1 failed"
    notice.body = total == 0 ? "Nothing to change" : std::to_string(total - failed) + " done";
    if (failed > 0) notice.body += ", " + std::to_string(failed) + " failed";
    if (processed->probe_failure_count > 0)
      notice.body += ", " + count_of(processed->probe_failure_count, "file") + " unreadable";
    if (warnings > 0) notice.body += ", " + count_of(warnings, "warning");
  } else {
    // If the last progress event is not a finished file, the notice says "0 files read".
    const auto* identified = std::get_if<FileDone>(&last_progress);
    notice.title = "Streams read";
    notice.body = count_of(identified ? identified->total : 0, "file") + " read";
    if (probe_failures > 0) notice.body += ", " + count_of(probe_failures, "failure");
  }
  return notice;
}

}  // namespace tarnwick::shell
