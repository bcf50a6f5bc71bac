#pragma once
// The webhook that library managers of the *arr family send on import and
// upgrade: the files it names, tidied by their folders' rules one at a time
// on a thread of the queue's own, in the order they came.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/state.hpp"
#include "core/json.hpp"

namespace tarnwick::server {

// How the command line tidies one file by its folder's rules, and how it
// stops the file under way.
struct FileTidier {
  std::function<void(const std::string& path)> tidy;
  std::function<void()> stop;
};

// What a webhook's body asks: a test, files imported (or upgraded), or
// nothing of ours (a grab, a rename, a health message).
struct HookEvent {
  enum class Kind { test, imported, other } kind = Kind::other;
  std::string event_type;
  std::vector<std::string> paths;
};
std::variant<HookEvent, std::string> read_hook_event(const Json& body);

class TidyQueue {
 public:
  // Takes the state's processing flag around each file, so a browser's run
  // and a webhook's file never work at once.
  TidyQueue(std::shared_ptr<AppState> state, FileTidier tidier);
  ~TidyQueue();
  TidyQueue(const TidyQueue&) = delete;
  TidyQueue& operator=(const TidyQueue&) = delete;

  void add(std::vector<std::string> paths);
  // Stops the file under way and drops the rest; joins the thread.
  void stop();

 private:
  void work();

  std::shared_ptr<AppState> state_;
  FileTidier tidier_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwick::server
