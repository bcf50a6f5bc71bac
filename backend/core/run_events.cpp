/*
 * Writes a run event as JSON, either as a tree or straight to text. Both paths visit the variant
 * and walk the same EventTable, so key names and order have one source.
 */
#include "core/run_events.hpp"

namespace tarnwick {

namespace {

template <class E>
Json event_json(const E& event) {
  Json out = {{"type", std::string(EventTable<E>::type)}};
  for (const EventMember<E>& member : EventTable<E>::members) {
    // The variant holds a uint64_t or a float member pointer, so when this one is absent the
    // std::get below cannot throw. An empty table, as ProbeDone has, leaves just the type.
    if (auto* count = std::get_if<uint64_t E::*>(&member.member)) out[std::string(member.key)] = event.*(*count);
    else out[std::string(member.key)] = float32_json(event.*std::get<float E::*>(member.member));
  }
  return out;
}

template <class E>
void write_event(JsonText& out, const E& event) {
  out.begin_object().key("type").value(EventTable<E>::type);
  for (const EventMember<E>& member : EventTable<E>::members) {
    out.key(member.key);
    if (auto* count = std::get_if<uint64_t E::*>(&member.member)) out.value(event.*(*count));
    else out.value(float32_json(event.*std::get<float E::*>(member.member)).template get<double>());
  }
  out.end_object();
}

}  // namespace

void write_json(JsonText& out, const RunEvent& event) {
  std::visit([&out](const auto& alternative) { write_event(out, alternative); }, event);
}

Json to_json(const RunEvent& event) {
  return std::visit([](const auto& alternative) { return event_json(alternative); }, event);
}

// Must agree with the events whose table type is "done".
bool ends_run(const RunEvent& event) {
  return std::holds_alternative<ProbeDone>(event) || std::holds_alternative<ProcessDone>(event);
}

}  // namespace tarnwick
