#pragma once
// The one record of shared backend state. Each list has its own lock; no
// code holds two of them at once, nor one while a tool runs or an event is
// sent.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/locked.hpp"
#include "core/settings.hpp"
#include "core/workers.hpp"
#include "platform/process.hpp"
#include "probe/probed_files.hpp"
#include "process/choices_and_results.hpp"

namespace tarnwick {

struct AppState {
  std::filesystem::path settings_path;
  std::shared_ptr<platform::ChildJob> job = std::make_shared<platform::ChildJob>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // Set while a processing run works; a second run is refused meanwhile.
  std::atomic<bool> processing{false};
  // The folders a server keeps every request inside (their links resolved);
  // none for the desktop and the harness.
  std::vector<std::filesystem::path> library_roots;

  Locked<std::vector<std::filesystem::path::string_type>> files;  // as the scan found them
  Locked<std::vector<FileMessage>> scan_skipped;  // links it passed over: told with the identification failures
  Locked<std::vector<ProbedFile>> probe_results;
  Locked<std::vector<FileMessage>> probe_failures;
  Locked<std::vector<FileSelection>> selections;
  Locked<std::vector<ProcessResult>> process_results;
  Locked<MessageLists> process_messages;
  Locked<Settings> settings;
  // The record of the last run that changed a file, which the results window offers to undo.
  Locked<std::optional<std::string>> last_run;

  // Scans, probe runs and processing runs; joined when the backend stops.
  // Declared last, so it is destroyed (joining) before what the threads use.
  Workers workers;
};

}  // namespace tarnwick
