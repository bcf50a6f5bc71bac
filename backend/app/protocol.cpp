/*
 * Holds the wire vocabulary of the page protocol as one table per enum, and builds the JSON pushes
 * from it. The lookups name_of and protocol_word search these tables in both directions, choosing
 * the table by the enum type. The push builders take their "kind" from the PushKind table, and the
 * drag and window builders take their second word from the DragType and WindowNews tables. A new
 * enumerator therefore needs a row here: without one, name_of gives an empty string and
 * protocol_word cannot find it.
 */
#include "app/protocol.hpp"

namespace tarnwick {

template <>
const std::vector<ProtocolWord<RequestKind>>& protocol_words<RequestKind>() {
  using enum RequestKind;
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference. Row order does not affect the lookups, which compare values or names.
  static const std::vector<ProtocolWord<RequestKind>> words = {
      {invoke, "invoke", "{cmd, args}: a backend command (commands.ts)."},
      {window, "window", "{op, label, ...}: a window operation (WINDOW_OP)."},
      {emit, "emit", "{event, payload, target?}: an application event, to the window labelled `target` or to all."},
      {version, "version", "{}: the application's version."},
      {clipboard, "clipboard", "{text}: writes the text to the clipboard."},
      {choose, "choose",
       "{folders}: the desktop's file chooser over this window; the paths chosen, [] when cancelled."},
      {automation, "automation", "{op, paths}: under automation only, what a test driver plays (AUTOMATION_OP)."},
      {browse, "browse", "{path}: in a browser only, the library roots (path null) or a folder inside them."},
  };
  return words;
}

template <>
const std::vector<ProtocolWord<WindowOp>>& protocol_words<WindowOp>() {
  using enum WindowOp;
  // The wire name can differ from the enumerator: set_size travels as "setSize", and protocol_word
  // finds nothing for "set_size".
  static const std::vector<ProtocolWord<WindowOp>> words = {
      {create, "create", "{options}: a new window; refused when the label is taken."},
      {exists, "exists", "Whether a window has the label."},
      {show, "show", ""},
      {hide, "hide", ""},
      {close, "close", ""},
      {focus, "focus", ""},
      {set_size, "setSize", "{width, height}"},
      {set_min_size, "setMinSize", "{width, height}"},
      {outer_position, "outerPosition", "Answers {x, y}."},
  };
  return words;
}

template <>
const std::vector<ProtocolWord<PushKind>>& protocol_words<PushKind>() {
  using enum PushKind;
  static const std::vector<ProtocolWord<PushKind>> words = {
      {channel, "channel", "{id, message}: a message on the page's channel `id`."},
      {event, "event", "{event, payload}: an application event (APP_EVENT)."},
      {drag, "drag", "{type, paths?, x?, y?}: files dragged over the window (DRAG)."},
      {window, "window", "{label, event, x?, y?}: news of a window (WINDOW_NEWS)."},
      {hello, "hello", "{page}: in a browser, the first message on the page's socket, numbering the page."},
  };
  return words;
}

template <>
const std::vector<ProtocolWord<DragType>>& protocol_words<DragType>() {
  using enum DragType;
  static const std::vector<ProtocolWord<DragType>> words = {
      {enter, "enter", "With the paths and the position."},
      {over, "over", "With the position."},
      {drop, "drop", "With the paths and the position."},
      {leave, "leave", ""},
  };
  return words;
}

template <>
const std::vector<ProtocolWord<WindowNews>>& protocol_words<WindowNews>() {
  using enum WindowNews;
  static const std::vector<ProtocolWord<WindowNews>> words = {
      {moved, "moved", "With the new position, x and y."},
      {destroyed, "destroyed", ""},
  };
  return words;
}

// "drop" is also a DragType and "choose" also a RequestKind; they do not clash, because each
// lookup searches only its own enum's table.
template <>
const std::vector<ProtocolWord<AutomationOp>>& protocol_words<AutomationOp>() {
  using enum AutomationOp;
  static const std::vector<ProtocolWord<AutomationOp>> words = {
      {drop, "drop", "{paths}: plays a drop of the paths on the asking window."},
      {choose, "choose", "{paths}: the next chooser answers the paths."},
  };
  return words;
}

template <>
const std::vector<ProtocolWord<AppEvent>>& protocol_words<AppEvent>() {
  using enum AppEvent;
  // The third column here is the TypeScript type of the payload, not a sentence, so it must stay a
  // valid type.
  static const std::vector<ProtocolWord<AppEvent>> words = {
      {window_ready, "window-ready", "null"},
      {streams_ready, "streams:ready", "null"},
      {streams_back, "streams:back", "null"},
      {streams_process, "streams:process", "StreamsProcess"},
      {server_run, "server-run", "{ command: string; message: ProbeEvent | ProcessEvent }"},
  };
  return words;
}

Json channel_push(uint64_t id, const Json& message) {
  return Json{{"kind", name_of(PushKind::channel)}, {"id", id}, {"message", message}};
}

// The event name is plain text and is not checked against the AppEvent table.
Json event_push(const std::string& event, const Json& payload) {
  return Json{{"kind", name_of(PushKind::event)}, {"event", event}, {"payload", payload}};
}

Json drag_push(DragType type, const Json& extra) {
  Json push{{"kind", name_of(PushKind::drag)}, {"type", name_of(type)}};
  // The extra members land beside "kind", not nested: over with x 4 and y 9 gives
  // {"kind":"drag","type":"over","x":4,"y":9}. They are assigned last, so a member called "kind"
  // or "type" would replace the one set above.
  for (const auto& [key, value] : extra.items()) push[key] = value;
  return push;
}

// Here "event" carries the window news, while in event_push it carries an application event's
// name, so a reader must look at "kind" first. As in drag_push, members of `extra` overwrite those
// of the same name.
Json window_push(const std::string& label, WindowNews news, const Json& extra) {
  Json push{{"kind", name_of(PushKind::window)}, {"label", label}, {"event", name_of(news)}};
  for (const auto& [key, value] : extra.items()) push[key] = value;
  return push;
}

Json hello_push(uint64_t page) { return Json{{"kind", name_of(PushKind::hello)}, {"page", page}}; }

}  // namespace tarnwick
