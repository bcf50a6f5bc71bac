#pragma once
// The desktop notice at the end of a long run ("12 files done, 1 warning"),
// told from the run's own channel and its stored outcome. No toolkit here.
#include <functional>
#include <mutex>
#include <string>

#include "core/channel.hpp"

namespace tarnwick::shell {

// A page's channel of a long run, watched on its way: the last progress
// event is kept, and the "done" event reports the run's end with it.
class WatchedChannel : public Channel {
 public:
  using OnEnd = std::function<void(RunEvent last_progress, RunEvent done)>;
  WatchedChannel(ChannelPtr page, OnEnd on_end) : page_(std::move(page)), on_end_(std::move(on_end)) {}
  void send(const RunEvent& event) override;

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

// What the end of a run tells: from its "done" event, its last progress
// event and, for a probe, the number of files that could not be identified.
RunNotice run_end_notice(const RunEvent& last_progress, const RunEvent& done, size_t probe_failures);

}  // namespace tarnwick::shell
