#pragma once
// The threads a component starts, owned in one place so that shutdown can
// join every one of them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join_all(); }

  // Runs `work` on a new thread, joining the threads that have finished.
  // Gives the reason when no thread was started: after join_all, or when
  // the system has no thread to give.
  std::optional<std::string> start(std::function<void()> work);

  // Waits for every thread started so far; nothing starts afterwards. Those
  // threads are told to stop by other means (a cancel flag, a closed job).
  void join_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::vector<Worker> running_;
  bool closed_ = false;
};

}  // namespace tarnwick
