#pragma once
// What a long run reports on and how it is told to stop: the two things every
// run takes from whoever started it.
#include <atomic>
#include <memory>

#include "core/run_events.hpp"

namespace tarnwick {

// An event channel created by a page (or a verb, or a script) and passed as
// an argument. Events arrive in the order sent, from any thread; a channel
// whose receiver has gone swallows them. Its receiver writes them as JSON
// when they leave the process.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const RunEvent& event) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// Set once to ask a run to stop between files.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace tarnwick
