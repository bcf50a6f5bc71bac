#pragma once
// The named commands the pages call, and the channels that long runs report on.
#include <functional>
#include <memory>
#include <string_view>

#include "app/state.hpp"
#include "core/channel.hpp"
#include "core/json.hpp"

namespace tarnwick {

// Turns an argument value into the transport's channel; null when the value
// is not a channel.
using ChannelDecoder = std::function<ChannelPtr(const Json&)>;

// A command's answer: the result, or the error value exactly as the page
// receives it ({"Other": "..."} for the backend's own failures, a plain
// string for unknown commands and bad arguments).
struct Reply {
  bool ok;
  Json value;
  static Reply success(Json value) { return {true, std::move(value)}; }
  static Reply other(std::string message) { return {false, Json{{"Other", std::move(message)}}}; }
  static Reply plain_error(std::string message) { return {false, Json(std::move(message))}; }
};
using ReplyFn = std::function<void(Reply)>;

// Runs `name` with `args`. Synchronous commands reply before returning;
// `scan` replies from a background thread when its walk is done.
void invoke_command(const std::shared_ptr<AppState>& state, std::string_view name, const Json& args,
                    const ChannelDecoder& decode_channel, ReplyFn reply);

}  // namespace tarnwick
