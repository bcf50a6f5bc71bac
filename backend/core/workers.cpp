#include "core/workers.hpp"

#include <system_error>

namespace tarnwick {

std::optional<std::string> Workers::start(std::function<void()> work) {
  std::vector<Worker> finished;
  std::lock_guard lock(mutex_);
  if (closed_) return "the application is closing";
  std::erase_if(running_, [&](Worker& worker) {
    if (!worker.finished->load()) return false;
    finished.push_back(std::move(worker));
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    running_.push_back({std::thread([work = std::move(work), done] {
                          try {
                            work();
                          } catch (...) {
                            // The work reports its own faults; one it let
                            // through must not end the application.
                          }
                          done->store(true);
                        }),
                        done});
  } catch (const std::system_error& error) {
    return std::string("failed to start a thread: ") + error.what();
  }
  // Threads that have said they are finished end at once.
  for (auto& worker : finished) worker.thread.join();
  return std::nullopt;
}

void Workers::join_all() {
  std::vector<Worker> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.swap(running_);
  }
  for (auto& worker : all)
    if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace tarnwick
