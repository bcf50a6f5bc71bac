#include "shell/main_thread.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <deque>
#include <mutex>
#include <utility>

#include "shell/desktop.hpp"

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

gboolean call_ended(gpointer ended) {
  auto& call = *static_cast<std::function<void()>*>(ended);
  if (call) call();
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool start_toolkit(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return false;
  gtk_window_set_default_icon_name(kApplicationId);
  return true;
}

void run_main_loop() { gtk_main(); }

void run_pending_events() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void on_end_signals(std::function<void()> ended) {
  // Lives as long as the process: the signal sources are added once and never removed.
  static std::function<void()> on_end;
  static bool watching = false;
  on_end = std::move(ended);
  if (std::exchange(watching, true)) return;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, call_ended, &on_end);
}

void post_to_main(std::function<void()> task) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(task));
  if (drain_scheduled) return;
  drain_scheduled = true;
  // Below redraw priority, so a flood of channel messages cannot starve painting.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, drain, nullptr, nullptr);
}

}  // namespace tarnwick::shell
