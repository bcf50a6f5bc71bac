#pragma once
// What a long run tells on its channel. The events travel typed inside the
// process and are written as JSON once, where they leave it (a page, a
// script): `to_json` below, the one writer.
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"

namespace tarnwick {

// An identification run: `done` files finished of `total`.
struct FileDone {
  uint64_t done = 0;
  uint64_t total = 0;
  float pct = 0;
};

// The end of an identification run.
struct ProbeDone {};

// A processing run: `done` files finished (or, within a remux, finished
// before the current one) of `total`.
struct Progress {
  uint64_t done = 0;
  uint64_t total = 0;
  float overall_pct = 0;
};

// The end of a processing run: its files, its errors and warnings, and the
// identification failures before it.
struct ProcessDone {
  uint64_t total = 0;
  uint64_t error_count = 0;
  uint64_t warning_count = 0;
  uint64_t probe_failure_count = 0;
};

using RunEvent = std::variant<FileDone, ProbeDone, Progress, ProcessDone>;

// One member of an event as JSON has it; every member is a number.
template <class E>
struct EventMember {
  std::string_view key;
  std::variant<uint64_t E::*, float E::*> member;
};

// Each event's table: its "type" and its members in the order written after it.
template <class E>
struct EventTable;

template <>
struct EventTable<FileDone> {
  static constexpr std::string_view type = "file_done";
  static inline const std::vector<EventMember<FileDone>> members = {
      {"done", &FileDone::done}, {"total", &FileDone::total}, {"pct", &FileDone::pct}};
};

template <>
struct EventTable<ProbeDone> {
  static constexpr std::string_view type = "done";
  static inline const std::vector<EventMember<ProbeDone>> members = {};
};

template <>
struct EventTable<Progress> {
  static constexpr std::string_view type = "progress";
  static inline const std::vector<EventMember<Progress>> members = {
      {"done", &Progress::done}, {"total", &Progress::total}, {"overall_pct", &Progress::overall_pct}};
};

template <>
struct EventTable<ProcessDone> {
  static constexpr std::string_view type = "done";
  static inline const std::vector<EventMember<ProcessDone>> members = {
      {"total", &ProcessDone::total},
      {"error_count", &ProcessDone::error_count},
      {"warning_count", &ProcessDone::warning_count},
      {"probe_failure_count", &ProcessDone::probe_failure_count}};
};

// {"type": ..., members in table order}; a float member as its shortest
// single-precision digits (33.333336).
Json to_json(const RunEvent& event);
// The same written as text, with no tree between: a run of many files
// sends one event a file.
void write_json(JsonText& out, const RunEvent& event);

// Whether the event ends its run ("done").
bool ends_run(const RunEvent& event);

}  // namespace tarnwick
