#include "shell/run_notices.hpp"

#include <utility>

namespace tarnwick::shell {

namespace {

std::string count_of(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

void WatchedChannel::send(const Json& message) {
  page_->send(message);
  std::string type = message.is_object() ? message.value("type", "") : "";
  std::lock_guard lock(mutex_);
  if (type == "done" && on_end_) std::exchange(on_end_, nullptr)(last_progress_, message);
  else if (!type.empty()) last_progress_ = message;
}

RunNotice run_end_notice(const std::string& command, const Json& last_progress, const Json& done,
                         size_t probe_failures) {
  RunNotice notice;
  if (command == "process") {
    int64_t total = done.value("total", 0);
    int64_t errors = done.value("error_count", 0) + done.value("probe_failure_count", 0);
    int64_t warnings = done.value("warning_count", 0);
    notice.title = total > 0 && done.value("error_count", 0) >= total ? "Processing failed" : "Processing finished";
    notice.body = count_of(total, "file") + " done";
    if (errors > 0) notice.body += ", " + count_of(errors, "error");
    if (warnings > 0) notice.body += ", " + count_of(warnings, "warning");
  } else {
    notice.title = "Streams read";
    notice.body = count_of(last_progress.value("total", 0), "file") + " read";
    if (probe_failures > 0) notice.body += ", " + count_of(static_cast<int64_t>(probe_failures), "failure");
  }
  return notice;
}

}  // namespace tarnwick::shell
