#pragma once
// The desktop application: start-up, the page bridge and shutdown.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/commands.hpp"

namespace tarnwick::shell {

// Extra commands a build variant may add before the product's own; answers
// true when it took the call.
using CommandHook = std::function<bool(const std::shared_ptr<AppState>& state, const std::string& name,
                                       const Json& args, const ChannelDecoder& decode_channel, ReplyFn& reply)>;

struct RunOptions {
  std::string main_page = "index.html";
  CommandHook extra_commands;
  // An identification or a processing run at least this long that ends while
  // no window of ours has the focus is announced by a desktop notification.
  std::chrono::milliseconds notify_after = std::chrono::seconds(5);
  // A driven instance (`--automation`) stays apart from the session's other
  // instances unless this is set.
  bool unique_when_automated = false;
};

// Builds and runs the application; returns the process exit status.
// `--automation` lets a WebDriver session drive it. Other arguments that are
// not options are paths, handled as if dropped on the main window once it is
// ready; when an instance already runs in the desktop session they go to its
// window instead, and this one ends with status 0.
int run(int argc, char** argv, RunOptions options = {});

}  // namespace tarnwick::shell
