#pragma once
// The named commands the pages call, and the channels that long runs report on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
  // A result already written as JSON text (then `value` is unused): a large
  // result goes out as written, never built as a tree.
  std::optional<std::string> json_text;
  static Reply success(Json value) { return {true, std::move(value), std::nullopt}; }
  static Reply raw_json(std::string text) { return {true, nullptr, std::move(text)}; }
  std::string take_text() && { return json_text ? std::move(*json_text) : value.dump(); }
  static Reply other(std::string message) { return {false, Json{{"Other", std::move(message)}}, std::nullopt}; }
  static Reply plain_error(std::string message) { return {false, Json(std::move(message)), std::nullopt}; }
};
using ReplyFn = std::function<void(Reply)>;

// Runs `name` with `args`. Synchronous commands reply before returning;
// `scan` replies from a background thread when its walk is done.
void invoke_command(const std::shared_ptr<AppState>& state, std::string_view name, const Json& args,
                    const ChannelDecoder& decode_channel, ReplyFn reply);

}  // namespace tarnwick
