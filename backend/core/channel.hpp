#pragma once
// What a long run reports on and how it is told to stop: the two things every
// run takes from whoever started it.
#include <atomic>
#include <memory>

#include "core/json.hpp"

namespace tarnwick {

// An event channel created by a page and passed as an argument. Messages
// arrive in the order sent, from any thread; a channel whose receiver has
// gone swallows them.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& message) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// Set once to ask a run to stop between files.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace tarnwick
