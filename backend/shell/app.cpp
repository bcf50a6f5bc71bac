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

#include <glib-unix.h>
#include <signal.h>

#include "app/lifecycle.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "shell/desktop.hpp"
#include "shell/drag.hpp"
#include "shell/main_thread.hpp"
#include "shell/run_notices.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;

// The windows whose pages may use the bridge.
constexpr std::array<std::string_view, 5> kBridgeLabels = {"main", "streams", "summary", "warnings", "errors"};
// Closed, in this order, when the main window goes.
constexpr std::array<const char*, 4> kClosedWithMain = {"errors", "warnings", "streams", "summary"};
constexpr auto kWatchdogDelay = 10s;
constexpr const char* kStartupFailure = "error while running tarnwick application: ";


std::optional<int> integer(const Json& message, const char* key) {
  auto found = message.find(key);
  if (found == message.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int>();
}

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
                     handle(sender, message, std::move(answer));
                   },
                   [this](Window& window, int x, int y) { on_moved(window, x, y); },
                   [this](const std::string& label) { on_destroyed(label); },
               }) {
    shell_.set_automation_view([this]() -> WebKitWebView* {
      auto main = shell_.find("main");
      return main ? main->view() : nullptr;
    });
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
      if (window && window->gtk() && gtk_widget_get_visible(GTK_WIDGET(window->gtk()))) return window->focus();
    }
  }

  // A log-out or a plain `kill` ends the application the way closing its
  // window does: settings saved, tools ended, workers joined.
  void close_on_end_signals() {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(signal_number, on_end_signal, this);
  }

 private:
  static gboolean on_end_signal(gpointer self) {
    if (auto main = static_cast<Application*>(self)->shell_.find("main")) main->close();
    return G_SOURCE_CONTINUE;
  }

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

  bool may_call(const Window& window) const {
    return std::ranges::find(kBridgeLabels, window.label()) != kBridgeLabels.end() &&
           window.page_uri().starts_with(kOrigin);
  }

  void handle(const WindowPtr& sender, const Json& message, const Answer& answer) {
    if (!may_call(*sender)) return answer(false, "window " + sender->label() + " may not call the application");
    std::string kind = message.value("kind", "");
    try {
      if (kind == "invoke") return invoke(sender, message, answer);
      if (kind == "window") return window_request(message, answer);
      if (kind == "emit") return emit(message, answer);
      if (kind == "version") return answer(true, TARNWICK_VERSION);
      if (kind == "clipboard") return write_clipboard(message, answer);
      if (kind == "automation" && shell_.automation()) return automation_request(sender, message, answer);
      answer(false, "unknown request " + kind);
    } catch (const std::exception& error) {
      answer(false, Json{{"Other", error.what()}});
    }
  }

  void invoke(const WindowPtr& sender, const Json& message, const Answer& answer) {
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return answer(false, "a command needs a name");
    Json args = message.value("args", Json::object());
    ChannelDecoder decode = [sender](const Json& value) -> ChannelPtr {
      auto id = channel_id(value);
      return id ? page_channel(sender, *id) : nullptr;
    };
    ReplyFn reply = [answer](Reply result) { answer.send_text(result.ok, std::move(result).take_text()); };
    std::string name = command->get<std::string>();
    if (name == "probe_files" || name == "process") decode = watch_run(name, std::move(decode));
    if (options_.extra_commands && options_.extra_commands(state_, name, args, decode, reply)) return;
    invoke_command(state_, name, args, decode, reply);
  }

  // The run's channel, watched for its end.
  ChannelDecoder watch_run(const std::string& name, ChannelDecoder decode) {
    return [this, name, decode = std::move(decode)](const Json& value) -> ChannelPtr {
      ChannelPtr page = decode(value);
      if (!page) return nullptr;
      auto started = std::chrono::steady_clock::now();
      std::weak_ptr<Application*> self = self_;
      return std::make_shared<WatchedChannel>(page, [self, name, started](Json last, Json done) {
        auto took = std::chrono::steady_clock::now() - started;
        post_to_main([self, name, took, last = std::move(last), done = std::move(done)] {
          if (auto application = self.lock()) (*application)->on_run_ended(name, took, last, done);
        });
      });
    };
  }

  bool has_focus() const {
    for (const auto& window : shell_.windows())
      if (window->gtk() && gtk_window_is_active(window->gtk())) return true;
    return false;
  }

  // A long run that ends while the user looks elsewhere: "12 files done, 1 warning".
  void on_run_ended(const std::string& name, std::chrono::steady_clock::duration took, const Json& last,
                    const Json& done) {
    if (took < options_.notify_after || has_focus()) return;
    // The probe run stored its failures before it sent "done".
    RunNotice notice = run_end_notice(name, last, done, state_->probe_failures.with([](const auto& failures) { return failures.size(); }));
    desktop_.notify(notice.title, notice.body);
  }

  void window_request(const Json& message, const Answer& answer) {
    std::string op = message.value("op", "");
    std::string label = message.value("label", "");
    if (op == "create") return create_window(label, message.value("options", Json::object()), answer);
    auto window = shell_.find(label);
    if (op == "exists") return answer(true, window != nullptr);
    if (!window) return answer(false, "window not found: " + label);
    if (op == "close") {
      answer(true, nullptr);  // goes out before the window does
      return window->close();
    }
    if (op == "show") window->show();
    else if (op == "hide") window->hide();
    else if (op == "focus") window->focus();
    else if (op == "setSize" || op == "setMinSize") {
      auto width = integer(message, "width"), height = integer(message, "height");
      if (!width || !height) return answer(false, op + " needs an integer width and height");
      op == "setSize" ? window->set_size(*width, *height) : window->set_min_size(*width, *height);
    } else if (op == "outerPosition") {
      auto position = window->outer_position();
      if (!position) return answer(false, "the window system gives no window positions");
      return answer(true, Json{{"x", position->first}, {"y", position->second}});
    } else {
      return answer(false, "unknown window operation " + op);
    }
    answer(true, nullptr);
  }

  void create_window(const std::string& label, const Json& options, const Answer& answer) {
    auto parsed = parse_window_options(options);
    if (auto* fault = std::get_if<std::string>(&parsed)) return answer(false, *fault);
    auto created = shell_.create_window(label, std::get<WindowOptions>(parsed));
    if (auto* error = std::get_if<std::string>(&created)) return answer(false, *error);
    answer(true, nullptr);
  }

  void emit(const Json& message, const Answer& answer) {
    auto event = message.find("event");
    if (event == message.end() || !event->is_string()) return answer(false, "an event needs a name");
    std::optional<std::string> target;
    if (auto found = message.find("target"); found != message.end() && found->is_string())
      target = found->get<std::string>();
    push_to_pages(Json{{"kind", "event"}, {"event", *event}, {"payload", message.value("payload", Json())}}, target);
    answer(true, nullptr);
    if (*event == "window-ready" && !target) on_window_ready();
  }

  void write_clipboard(const Json& message, const Answer& answer) {
    auto text = message.find("text");
    if (text == message.end() || !text->is_string()) return answer(false, "clipboard text must be a string");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text->get_ref<const std::string&>().c_str(), -1);
    gtk_clipboard_store(clipboard);
    answer(true, nullptr);
  }

  // Test drivers cannot drag files onto a window; this plays a drop instead.
  void automation_request(const WindowPtr& sender, const Json& message, const Answer& answer) {
    if (message.value("op", "") != "drop") return answer(false, "unknown automation request");
    std::vector<std::string> paths;
    for (const auto& path : message.value("paths", Json::array()))
      if (path.is_string()) paths.push_back(path.get<std::string>());
    deliver_file_drop(*sender, paths);
    answer(true, nullptr);
  }

  void push_to_pages(const Json& push, const std::optional<std::string>& target = std::nullopt) {
    for (const auto& window : shell_.windows())
      if (may_call(*window) && (!target || window->label() == *target)) window->push(push);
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
    push_to_pages(Json{{"kind", "window"}, {"label", window.label()}, {"event", "moved"}, {"x", x}, {"y", y}});
  }

  void on_destroyed(const std::string& label) {
    push_to_pages(Json{{"kind", "window"}, {"label", label}, {"event", "destroyed"}});
    if (label == "main") shut_down();
  }

  void shut_down() {
    std::optional<std::pair<int32_t, int32_t>> streams_position;
    if (auto streams = shell_.find("streams")) streams_position = streams->outer_position();
    save_settings_at_shutdown(*state_, streams_position);
    for (const char* label : kClosedWithMain)
      if (auto window = shell_.find(label)) gtk_widget_destroy(GTK_WIDGET(window->gtk()));
    stop_workers(*state_);
  }

  std::shared_ptr<AppState> state_;
  RunOptions options_;
  DesktopSession& desktop_;
  // Lets tasks posted from worker threads find out that the application is gone.
  std::shared_ptr<Application*> self_ = std::make_shared<Application*>(this);
  std::vector<std::string> pending_paths_;
  Shell shell_;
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
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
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
  gtk_main();
  running = nullptr;
  return 0;
}

}  // namespace

int run(int argc, char** argv, RunOptions options) {
  bool automation = std::any_of(argv + 1, argv + argc, [](const char* arg) { return arg == std::string_view("--automation"); });
  auto data_folder = platform::temp_dir() / ("tarnwick-" + std::to_string(platform::current_process_id()));
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << kStartupFailure << "cannot open the display" << std::endl;
    return 1;
  }
  gtk_window_set_default_icon_name(kApplicationId);
  int status = start_and_run(automation, data_folder, command_line_paths(argc, argv), std::move(options));
  wait_for_engine_processes();
  remove_data_folder(data_folder);
  return status;
}

}  // namespace tarnwick::shell
