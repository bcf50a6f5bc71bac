#pragma once
// The page protocol around the commands, stated once: the kinds of request a
// page sends, the window operations, what goes back to the pages unasked
// (pushes, with the kinds of drag and window news), and the application
// events the pages send each other. The desktop shell and the server both
// speak it; scripts/contract writes the pages' copy (ui/shared/protocol.ts).
// Which commands take a channel is the command table's to say (takes_channel).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarnwick {

// A page's message {"kind": ..., ...}.
enum class RequestKind { invoke, window, emit, version, clipboard, choose, automation, browse };
// {"kind": "window", "op": ..., "label": ...}.
enum class WindowOp { create, exists, show, hide, close, focus, set_size, set_min_size, outer_position };
// What goes to a page unasked: {"kind": ..., ...}.
enum class PushKind { channel, event, drag, window, hello };
// A drag over a window: {"kind": "drag", "type": ...}.
enum class DragType { enter, over, drop, leave };
// News of a window: {"kind": "window", "event": ...}.
enum class WindowNews { moved, destroyed };
// Under automation, what a test driver plays: {"kind": "automation", "op": ...}.
enum class AutomationOp { drop, choose };
// The application events between the pages: {"kind": "event", "event": ...}.
enum class AppEvent { window_ready, streams_ready, streams_back, streams_process, server_run };

// One word of the protocol: its value here, its name on the wire, and what
// the pages' copy says of it (the members that go with it, its answer, or
// for an application event the TypeScript type of its payload).
template <class E>
struct ProtocolWord {
  E value;
  std::string_view name;
  std::string_view doc;
};

template <class E>
const std::vector<ProtocolWord<E>>& protocol_words();
template <>
const std::vector<ProtocolWord<RequestKind>>& protocol_words<RequestKind>();
template <>
const std::vector<ProtocolWord<WindowOp>>& protocol_words<WindowOp>();
template <>
const std::vector<ProtocolWord<PushKind>>& protocol_words<PushKind>();
template <>
const std::vector<ProtocolWord<DragType>>& protocol_words<DragType>();
template <>
const std::vector<ProtocolWord<WindowNews>>& protocol_words<WindowNews>();
template <>
const std::vector<ProtocolWord<AutomationOp>>& protocol_words<AutomationOp>();
template <>
const std::vector<ProtocolWord<AppEvent>>& protocol_words<AppEvent>();

// The wire name of `value`.
template <class E>
std::string name_of(E value) {
  for (const ProtocolWord<E>& word : protocol_words<E>())
    if (word.value == value) return std::string(word.name);
  return {};
}

// The word a wire name names, exactly; none for any other text.
template <class E>
std::optional<E> protocol_word(std::string_view name) {
  for (const ProtocolWord<E>& word : protocol_words<E>())
    if (word.name == name) return word.value;
  return std::nullopt;
}

// The pushes, each built in this one place.
// {"kind":"channel","id":id,"message":message}: a message on a page's channel.
Json channel_push(uint64_t id, const Json& message);
// {"kind":"event","event":event,"payload":payload}: an application event.
Json event_push(const std::string& event, const Json& payload);
// {"kind":"drag","type":type} and `extra`'s members (paths, x, y).
Json drag_push(DragType type, const Json& extra = Json::object());
// {"kind":"window","label":label,"event":news} and `extra`'s members (x, y).
Json window_push(const std::string& label, WindowNews news, const Json& extra = Json::object());
// {"kind":"hello","page":page}: a browser page's socket, numbered.
Json hello_push(uint64_t page);

}  // namespace tarnwick
