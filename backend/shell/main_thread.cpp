#include "shell/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace tarnwick::shell {
namespace {

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
bool drain_scheduled = false;

// Runs everything queued, including what the tasks themselves post, so that
// a burst of messages reaches a page as one batch.
gboolean drain(gpointer) {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) {
        drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      batch.swap(queue);
    }
    for (auto& task : batch) task();
  }
}

}  // namespace

void post_to_main(std::function<void()> task) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(task));
  if (drain_scheduled) return;
  drain_scheduled = true;
  // Below redraw priority, so a flood of channel messages cannot starve painting.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain, nullptr, nullptr);
}

}  // namespace tarnwick::shell
