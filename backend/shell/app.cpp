#include "shell/app.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <thread>

#include "app/lifecycle.hpp"
#include "app/protocol.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop.hpp"
#include "shell/drag.hpp"
#include "shell/main_thread.hpp"
#include "shell/run_notices.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;

// Closed, in this order, when the main window goes.
constexpr std::array<const char*, 4> kClosedWithMain = {"errors", "warnings", "streams", "summary"};
constexpr auto kWatchdogDelay = 10s;
constexpr const char* kStartupFailure = "error while running tarnwick application: ";


class Application {
 public:
  Application(std::shared_ptr<AppState> state, const std::filesystem::path& data_folder, bool automation,
              RunOptions options, DesktopSession& desktop)
      : state_(std::move(state)),
        options_(std::move(options)),
        desktop_(desktop),
        shell_(data_folder, automation,
               ShellHooks{
                   [this](const WindowPtr& sender, const Json& message, Answer answer) {
                     bridge_.handle(sender, message, answer);
                   },
                   [this](Window& window, int x, int y) { on_moved(window, x, y); },
                   [this](const std::string& label) { on_destroyed(label); },
               }),
        bridge_(state_, shell_, options_.extra_commands,
                BridgeHooks{[this] { on_window_ready(); },
                            [this](std::chrono::steady_clock::duration took, const RunEvent& last,
                                   const RunEvent& done) { on_run_ended(took, last, done); }}) {
    shell_.set_automation_window([this] { return shell_.find("main"); });
  }

  // Hidden until its page reports "window-ready"; a page that never does ends
  // the process.
  std::optional<std::string> open_main_window() {
    start_watchdog();
    WindowOptions options;
    options.url = options_.main_page;
    options.width = options.height = 300;
    options.min_width = options.min_height = 300;
    options.resizable = options.minimizable = options.maximizable = false;
    options.visible = false;
    options.center = true;
    if (auto position = state_->settings.copy().main_position()) {
      options.x = position->first;
      options.y = position->second;
    }
    auto created = shell_.create_window("main", options);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    return std::nullopt;
  }

  // Paths from the command line or a later launch: a drop on the main window
  // once it is ready.
  void open_paths(std::vector<std::string> paths) {
    pending_paths_.insert(pending_paths_.end(), paths.begin(), paths.end());
    if (ready_consumed_) {
      deliver_pending_paths();
      present();
    }
  }

  // Brings forward the window in front: the Stream Selector while it is open.
  void present() {
    for (const char* label : {"streams", "main"}) {
      auto window = shell_.find(label);
      if (window && window->visible()) return window->focus();
    }
  }

  // A log-out or a plain `kill` ends the application the way closing its
  // window does: settings saved, tools ended, workers joined.
  void close_on_end_signals() {
    on_end_signals([this] {
      if (auto main = shell_.find("main")) main->close();
    });
  }

 private:

  // A page that never says it is ready would leave an invisible process
  // behind; the watchdog ends it. Stopped once the window shows, and joined
  // with the application.
  void start_watchdog() {
    watchdog_ = std::jthread([](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      if (!wake.wait_for(lock, stop, kWatchdogDelay, [] { return false; }) && !stop.stop_requested()) std::_Exit(1);
    });
  }

  // A long run that ends while the user looks elsewhere: "12 files done, 1 warning".
  void on_run_ended(std::chrono::steady_clock::duration took, const RunEvent& last, const RunEvent& done) {
    if (took < options_.notify_after || has_focus()) return;
    // The probe run stored its failures before it sent "done".
    size_t probe_failures = state_->probe_failures.with([](const auto& failures) { return failures.size(); });
    RunNotice notice = run_end_notice(last, done, probe_failures);
    desktop_.notify(notice.title, notice.body);
  }

  bool has_focus() const {
    auto windows = shell_.windows();
    return std::ranges::any_of(windows, [](const WindowPtr& window) { return window->active(); });
  }

  // Only the first "window-ready" counts; a reloaded page cannot show it twice.
  void on_window_ready() {
    if (ready_consumed_) return;
    ready_consumed_ = true;
    auto main = shell_.find("main");
    if (!main) {
      std::cerr << "failed to show main window: the main window is gone" << std::endl;
      return;
    }
    main->show();
    watchdog_.request_stop();
    deliver_pending_paths();
  }

  void deliver_pending_paths() {
    auto main = shell_.find("main");
    if (pending_paths_.empty() || !main) return;
    deliver_file_drop(*main, std::exchange(pending_paths_, {}));
  }

  void on_moved(Window& window, int x, int y) {
    if (window.label() == "main") {
      state_->settings.with([&](Settings& settings) {
        settings.window_x = x;
        settings.window_y = y;
      });
    }
    bridge_.push_to_pages(window_push(window.label(), WindowNews::moved, {{"x", x}, {"y", y}}));
  }

  void on_destroyed(const std::string& label) {
    bridge_.push_to_pages(window_push(label, WindowNews::destroyed));
    if (label == "main") shut_down();
  }

  void shut_down() {
    std::optional<std::pair<int32_t, int32_t>> streams_position;
    if (auto streams = shell_.find("streams")) streams_position = streams->outer_position();
    save_settings_at_shutdown(*state_, streams_position);
    for (const char* label : kClosedWithMain)
      if (auto window = shell_.find(label)) window->destroy();
    stop_workers(*state_);
  }

  std::shared_ptr<AppState> state_;
  RunOptions options_;
  DesktopSession& desktop_;
  std::vector<std::string> pending_paths_;
  Shell shell_;
  Bridge bridge_;
  bool ready_consumed_ = false;
  std::jthread watchdog_;
};

// Whether any process started by this one is still there (the engine's web
// and network processes, once its context is gone, take a moment to end).
bool has_child_processes() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    std::string pid;
    if (children >> pid) return true;
  }
  return false;
}

// The engine's processes write into the data folder until they end.
void wait_for_engine_processes() {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (has_child_processes() && std::chrono::steady_clock::now() < deadline) {
    run_pending_events();
    std::this_thread::sleep_for(50ms);
  }
}

// The web engine may still be letting go of its files: try a few times.
void remove_data_folder(const std::filesystem::path& folder) {
  for (int attempt = 1; attempt <= 6; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error && !std::filesystem::exists(folder, error)) return;
    if (attempt < 6) std::this_thread::sleep_for(500ms);
  }
}

int start_and_run(bool automation, const std::filesystem::path& data_folder, std::vector<std::string> paths,
                  RunOptions options) {
  Application* running = nullptr;
  DesktopSession desktop(!automation || options.unique_when_automated,
                         DesktopSession::Hooks{
                             [&running](std::vector<std::string> handed) {
                               if (running) running->open_paths(std::move(handed));
                             },
                             [&running] {
                               if (running) running->present();
                             },
                         });
  if (desktop.is_remote()) {
    desktop.hand_over(paths);
    return 0;
  }
  auto settings_path = default_settings_path();
  if (!settings_path) {
    std::cerr << kStartupFailure << "cannot find the local data folder" << std::endl;
    return 1;
  }
  Application application(start_backend(*settings_path), data_folder, automation, std::move(options), desktop);
  running = &application;
  application.open_paths(std::move(paths));
  if (auto error = application.open_main_window()) {
    std::cerr << kStartupFailure << *error << std::endl;
    running = nullptr;
    return 1;
  }
  application.close_on_end_signals();
  run_main_loop();
  // a signal during the shutdown that follows finds no application to close
  on_end_signals(nullptr);
  running = nullptr;
  return 0;
}

}  // namespace

int run(int argc, char** argv, RunOptions options) {
  bool automation = std::any_of(argv + 1, argv + argc, [](const char* arg) { return arg == std::string_view("--automation"); });
  auto data_folder = platform::temp_dir() / ("tarnwick-" + std::to_string(platform::current_process_id()));
  if (!start_toolkit(argc, argv)) {
    std::cerr << kStartupFailure << "cannot open the display" << std::endl;
    return 1;
  }
  int status = start_and_run(automation, data_folder, command_line_paths(argc, argv), std::move(options));
  wait_for_engine_processes();
  remove_data_folder(data_folder);
  return status;
}

}  // namespace tarnwick::shell
