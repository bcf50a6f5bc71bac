#pragma once
// The one record of shared backend state. Each list has its own lock; no
// code holds two of them at once, nor one while a tool runs or an event is
// sent.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/locked.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"
#include "probe/records.hpp"
#include "process/records.hpp"

namespace tarnwick {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  std::filesystem::path settings_path;
  std::shared_ptr<platform::ChildJob> job = std::make_shared<platform::ChildJob>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // Set while a processing run works; a second run is refused meanwhile.
  std::atomic<bool> processing{false};

  Locked<std::vector<std::filesystem::path>> files;
  Locked<std::vector<ProbedFile>> probe_results;
  Locked<std::vector<FileMessage>> probe_failures;
  Locked<std::vector<FileSelection>> selections;
  Locked<std::vector<ProcessResult>> process_results;
  Locked<MessageLists> process_messages;
  Locked<std::optional<std::thread>> probe_thread;
  Locked<std::optional<std::thread>> process_thread;
  Locked<Settings> settings;
};

// Keeps `worker` in `slot`; a worker already there is let go without waiting.
void keep_worker(Locked<std::optional<std::thread>>& slot, std::thread worker);

}  // namespace tarnwick
