// The JSON-lines harness: drives the backend exactly as a page does
// (cli/lines.hpp says what a line holds).
//
// Answers {"reply": NAME, "ok"|"err": ...}, {"channel": K, "event": ...} and
// {"error": ...} for lines it cannot read.
#include "cli/harness.hpp"

#include <condition_variable>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/lines.hpp"
#include "app/commands.hpp"
#include "app/lifecycle.hpp"

namespace tarnwick {
namespace {

// Holds the one lock around these writes to standard output, so events from worker threads and
// replies from the reading thread do not mix within a line.
class Output {
 public:
  void line(const Json& value) { text_line(value.dump()); }
  void text_line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::cout << text << '\n' << std::flush;
  }
  // Written around the reply's text, so a large result is neither a tree
  // nor copied.
  void reply(const std::string& name, const Reply& reply) {
    std::lock_guard lock(mutex_);
    // The name goes through Json so that quotes in it are escaped; a result that is already JSON
    // text is written as it stands.
    std::cout << "{\"reply\":" << Json(name).dump() << (reply.ok ? ",\"ok\":" : ",\"err\":");
    if (reply.json_text) std::cout << *reply.json_text;
    else std::cout << reply.value.dump();
    std::cout << "}\n" << std::flush;
  }

 private:
  std::mutex mutex_;
};

class LineChannel : public Channel {
 public:
  LineChannel(uint64_t id, Output& output) : id_(id), output_(output) {}

  void send(const RunEvent& event) override {
    // Written straight as text: a probe run sends a line a file.
    JsonText line;
    line.begin_object().key("channel").value(id_).key("event");
    write_json(line, event);
    line.end_object();
    output_.text_line(line.text());
    // The event is printed first and marked done after, so a waiter wakes only once the last line
    // is out.
    if (ends_run(event)) {
      std::lock_guard lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
  }
  void wait_done() {
    std::unique_lock lock(mutex_);
    // The condition also covers a run that ended before the wait began. done_ is not set back, so
    // a second run on the same id is not waited for.
    changed_.wait(lock, [&] { return done_; });
  }

 private:
  uint64_t id_;
  Output& output_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

class Harness {
 public:
  explicit Harness(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  void handle(const std::string& text) {
    cli::Line line = cli::read_line(text);
    if (auto* fault = std::get_if<cli::LineFault>(&line)) return error(fault->message);
    // Blocks the reading of further lines until a run on this channel ends.
    if (auto* wait = std::get_if<cli::WaitLine>(&line)) return channel(wait->channel)->wait_done();
    auto& request = std::get<cli::CallLine>(line);
    call(request.command, request.args);
  }

 private:
  void call(const std::string& name, const Json& args) {
    std::promise<Reply> answered;
    // Gives a null channel when the argument is no channel id.
    auto decode = [this](const Json& value) -> ChannelPtr {
      auto id = channel_id(value);
      return id ? channel(*id) : nullptr;
    };
    // The callback refers to the local promise, which holds because the next line blocks until the
    // answer. It has to come exactly once, as a second set_value throws.
    invoke_command(state_, name, args, decode, [&](Reply reply) { answered.set_value(std::move(reply)); });
    Reply reply = answered.get_future().get();
    output_.reply(name, reply);
  }

  std::shared_ptr<LineChannel> channel(uint64_t id) {
    // The first mention of an id, in a call or a wait, makes its channel; later ones share it.
    auto& slot = channels_[id];
    if (!slot) slot = std::make_shared<LineChannel>(id, output_);
    return slot;
  }

  void error(const std::string& message) { output_.line(Json{{"error", message}}); }

  std::shared_ptr<AppState> state_;
  Output output_;
  std::map<uint64_t, std::shared_ptr<LineChannel>> channels_;
};

}  // namespace

int run_harness() {
  auto settings_path = default_settings_path();
  if (!settings_path) {
    std::cerr << "tarnwick-cli: cannot find the local data folder (set HOME or XDG_DATA_HOME)\n";
    return 1;
  }
  auto state = start_backend(*settings_path);
  Harness harness(state);
  for (std::string text; std::getline(std::cin, text);) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    harness.handle(text);
  }
  // Channels held by workers refer to the harness's Output, so the workers are stopped while
  // `harness` still exists.
  stop_workers(*state);
  return 0;
}

}  // namespace tarnwick
