#pragma once
// The desktop notice at the end of a long run ("12 files done, 1 warning"),
// told from the run's own channel and its stored outcome. No toolkit here.
#include <functional>
#include <mutex>
#include <string>

#include "app/runs.hpp"
#include "core/channel.hpp"

namespace tarnwick::shell {

// A page's channel of a long run, watched on its way: the last progress
// message is kept, and the "done" message reports the run's end with it.
class WatchedChannel : public Channel {
 public:
  using OnEnd = std::function<void(RunEvent last_progress, RunEvent done)>;
  WatchedChannel(ChannelPtr page, OnEnd on_end) : page_(std::move(page)), on_end_(std::move(on_end)) {}
  void send(const Json& message) override;

 private:
  ChannelPtr page_;
  std::mutex mutex_;
  OnEnd on_end_;
  RunEvent last_progress_;
};

struct RunNotice {
  std::string title;
  std::string body;
};

// What the end of `command`'s run ("probe_files" or "process") tells: from
// its "done" message, its last progress message and, for a probe, the number
// of files that could not be identified.
RunNotice run_end_notice(const std::string& command, const RunEvent& last_progress, const RunEvent& done,
                         size_t probe_failures);

}  // namespace tarnwick::shell
