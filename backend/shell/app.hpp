#pragma once
// The desktop application: start-up, the page bridge and shutdown.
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
};

// Builds and runs the application; returns the process exit status.
// `--automation` lets a WebDriver session drive it.
int run(int argc, char** argv, RunOptions options = {});

}  // namespace tarnwick::shell
