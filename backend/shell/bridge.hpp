#pragma once
// The bridge protocol: what a page of ours may ask of the application (a
// command, a window operation, an event for the other pages, the version,
// the clipboard, the desktop's file chooser, and under automation a played
// drop or chooser), and the pushes that go back to the pages.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "core/run_events.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {

struct BridgeHooks {
  // The first "window-ready" a page announces to all.
  std::function<void()> on_window_ready;
  // An identification or a processing run ended: its last progress event
  // and its "done", on the main thread.
  std::function<void(std::chrono::steady_clock::duration took, const RunEvent& last, const RunEvent& done)>
      on_run_ended;
};

class Bridge {
 public:
  Bridge(std::shared_ptr<AppState> state, Shell& shell, CommandHook extra_commands, BridgeHooks hooks);

  void handle(const WindowPtr& sender, const Json& message, const Answer& answer);
  // To every page that may use the bridge, or to the one labelled `target`.
  void push_to_pages(const Json& push, const std::optional<std::string>& target = std::nullopt);

  // A page's message, read.
  struct Request;

 private:
  bool may_call(const Window& window) const;
  void invoke(const WindowPtr& sender, const Request& request, const Answer& answer);
  ChannelDecoder watch_run(ChannelDecoder decode);
  void window_request(const Request& request, const Answer& answer);
  void emit(const Request& request, const Answer& answer);
  void choose(const WindowPtr& sender, const Request& request, const Answer& answer);
  void automation_request(const WindowPtr& sender, const Request& request, const Answer& answer);

  std::shared_ptr<AppState> state_;
  Shell& shell_;
  CommandHook extra_commands_;
  BridgeHooks hooks_;
  // Under automation: what the next chooser answers, instead of asking the desktop.
  std::optional<std::vector<std::string>> handed_choice_;
  // Lets tasks posted from worker threads find out that the bridge is gone.
  std::shared_ptr<Bridge*> self_ = std::make_shared<Bridge*>(this);
};

}  // namespace tarnwick::shell
