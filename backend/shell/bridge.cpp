/*
 * Takes a JSON message from a page, does what it asks and answers it. handle checks the sender,
 * reads the message into a Request and lets its kind pick the handler. Commands leave through
 * invoke with two callbacks, one that turns a channel id into a channel to the sending page and
 * one that carries the reply; a command that takes a channel also gets it wrapped, so that the end
 * of its run reaches on_run_ended through the main thread. Events travel the other way through
 * push_to_pages, which puts each window to the same may_call test. A played chooser answer waits
 * in handed_choice_ until the next choose takes it.
 */
#include "shell/bridge.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/protocol.hpp"
#include "core/record_reader.hpp"
#include "shell/chooser.hpp"
#include "shell/desktop.hpp"
#include "shell/drag.hpp"
#include "shell/main_thread.hpp"
#include "shell/run_notices.hpp"

namespace tarnwick::shell {

namespace {

// The windows whose pages may use the bridge.
constexpr std::array<std::string_view, 5> kBridgeLabels = {"main", "streams", "summary", "warnings", "errors"};

}  // namespace

// A page's message, whatever its kind. A member of another type than its
// field's is left out, and the request that needs it says what it lacks.
struct Bridge::Request {
  std::optional<std::string> kind, cmd, op, label, event, target, text;
  std::optional<int32_t> width, height;
  std::optional<bool> folders;
  Json args = Json::object(), options = Json::object(), payload;
  std::vector<std::string> paths;
};

namespace {

using Request = Bridge::Request;

// Wraps the typed reader that field() makes and swallows its ReadFault, so one ill-typed member
// does not fail the whole message: a width of "wide" leaves request.width empty, and only an
// operation that needs a width complains.
template <class T>
Field<Request> if_fitting(std::string_view name, T Request::*member) {
  Field<Request> typed = field(name, member);
  return {name, true, [read = typed.read](Request& request, const Json& value) {
            try {
              read(request, value);
            } catch (const ReadFault&) {
            }
          }};
}

// Copies the value as it came, without a type check, so args may arrive as something other than an
// object; the defaults in Request hold only when the member is absent.
Field<Request> any_value(std::string_view name, Json Request::*member) {
  return {name, true, [member](Request& request, const Json& value) { request.*member = value; }};
}

const std::vector<Field<Request>>& request_fields() {
  using R = Request;
  static const std::vector<Field<R>> fields = {
      if_fitting("kind", &R::kind),     if_fitting("cmd", &R::cmd),       if_fitting("op", &R::op),
      if_fitting("label", &R::label),   if_fitting("event", &R::event),   if_fitting("target", &R::target),
      if_fitting("text", &R::text),     if_fitting("width", &R::width),   if_fitting("height", &R::height),
      if_fitting("folders", &R::folders),
      any_value("args", &R::args),      any_value("options", &R::options), any_value("payload", &R::payload),
      {"paths", true, [](R& request, const Json& value) {
         // Anything but an array leaves paths empty, and elements that are not strings are
         // skipped: ["/a", 3, "/b"] gives "/a" and "/b".
         if (value.is_array())
           for (const Json& path : value)
             if (path.is_string()) request.paths.push_back(path.get<std::string>());
       }},
  };
  return fields;
}

}  // namespace

Bridge::Bridge(std::shared_ptr<AppState> state, Shell& shell, CommandHook extra_commands, BridgeHooks hooks)
    : state_(std::move(state)), shell_(shell), extra_commands_(std::move(extra_commands)), hooks_(std::move(hooks)) {}

// Both tests must pass: a window with a listed label is still refused when its page address does
// not begin with kOrigin. The address is asked for on each call, not remembered.
bool Bridge::may_call(const Window& window) const {
  return std::ranges::find(kBridgeLabels, window.label()) != kBridgeLabels.end() &&
         window.page_uri().starts_with(kOrigin);
}

void Bridge::handle(const WindowPtr& sender, const Json& message, const Answer& answer) {
  // Comes before any reading, so a refused window learns nothing about whether its message was
  // well formed.
  if (!may_call(*sender)) return answer(false, "window " + sender->label() + " may not call the application");
  try {
    Request request = read_record(message, "Request", request_fields());
    std::string name = request.kind.value_or("");
    auto kind = protocol_word<RequestKind>(name);
    if (!kind) return answer(false, "unknown request " + name);
    switch (*kind) {
      case RequestKind::invoke: return invoke(sender, request, answer);
      case RequestKind::window: return window_request(request, answer);
      case RequestKind::emit: return emit(request, answer);
      case RequestKind::version: return answer(true, TARNWICK_VERSION);
      case RequestKind::clipboard:
        if (!request.text) return answer(false, "clipboard text must be a string");
        write_clipboard(*request.text);
        return answer(true, nullptr);
      case RequestKind::choose: return choose(sender, request, answer);
      // Without automation this leaves the switch and gets the same "unknown request" answer as a
      // misspelt kind.
      case RequestKind::automation:
        if (shell_.automation()) return automation_request(sender, request, answer);
        break;
      case RequestKind::browse: break;  // the server's, for a browser's pages
    }
    answer(false, "unknown request " + name);
  } catch (const ReadFault& fault) {
    answer(false, "malformed request: " + fault.message);
  } catch (const std::exception& error) {
    // Other failures go back as an object, not as plain text like the refusals above: an exception
    // saying "disk full" becomes {"Other": "disk full"}.
    answer(false, Json{{"Other", error.what()}});
  }
}

void Bridge::invoke(const WindowPtr& sender, const Request& request, const Answer& answer) {
  if (!request.cmd) return answer(false, "a command needs a name");
  // Holds the sender by value, since the decoder is handed on and must not depend on this call's
  // references. A value that is no channel id gives a null channel.
  ChannelDecoder decode = [sender](const Json& value) -> ChannelPtr {
    auto id = channel_id(value);
    return id ? page_channel(sender, *id) : nullptr;
  };
  ReplyFn reply = [answer](Reply result) { answer.send_text(result.ok, std::move(result).take_text()); };
  const std::string& name = *request.cmd;
  // Wrapped before the hook is asked, so a run started by an extra command is watched as well.
  if (takes_channel(name)) decode = watch_run(std::move(decode));
  // The hook has first refusal: true means it has taken the command, and invoke_command must not
  // run it a second time.
  if (extra_commands_ && extra_commands_(state_, name, request.args, decode, reply)) return;
  invoke_command(state_, name, request.args, decode, reply);
}

// The run's channel, watched for its end.
ChannelDecoder Bridge::watch_run(ChannelDecoder decode) {
  // The decoder reaches self_ through the plain `this`, so it must be called while the bridge
  // still exists; only the callback made below may outlive it.
  return [this, decode = std::move(decode)](const Json& value) -> ChannelPtr {
    ChannelPtr page = decode(value);
    if (!page) return nullptr;
    // The run's time counts from the decoding of its channel, not from its first event.
    auto started = std::chrono::steady_clock::now();
    // self_ is the one lasting owner of this pointer, so lock() fails once the bridge is
    // destroyed. It keeps only the pointer's holder alive, not the bridge, which is why the bridge
    // has to be destroyed on the main thread, where the posted task runs.
    std::weak_ptr<Bridge*> self = self_;
    return std::make_shared<WatchedChannel>(page, [self, started](RunEvent last, RunEvent done) {
      // Measured before posting, so that waiting in the main thread's queue does not lengthen the
      // run.
      auto took = std::chrono::steady_clock::now() - started;
      post_to_main([self, took, last = std::move(last), done = std::move(done)] {
        auto bridge = self.lock();
        if (bridge && (*bridge)->hooks_.on_run_ended) (*bridge)->hooks_.on_run_ended(took, last, done);
      });
    });
  };
}

void Bridge::window_request(const Request& request, const Answer& answer) {
  std::string name = request.op.value_or("");
  std::string label = request.label.value_or("");
  auto op = protocol_word<WindowOp>(name);
  // An unknown word leaves op empty, which equals no operation, so it passes this test and the
  // next and is refused further down.
  if (op == WindowOp::create) {
    auto parsed = parse_window_options(request.options);
    if (auto* fault = std::get_if<std::string>(&parsed)) return answer(false, *fault);
    auto created = shell_.create_window(label, std::get<WindowOptions>(parsed));
    if (auto* error = std::get_if<std::string>(&created)) return answer(false, *error);
    return answer(true, nullptr);
  }
  auto window = shell_.find(label);
  // Has to precede the check for a missing window, because here a missing window is a proper
  // answer, false, and not an error. For the operations below, the window is looked for before the
  // word is judged: an unknown operation on a missing window reports the window.
  if (op == WindowOp::exists) return answer(true, window != nullptr);
  if (!window) return answer(false, "window not found: " + label);
  if (!op) return answer(false, "unknown window operation " + name);
  switch (*op) {
    case WindowOp::close:
      answer(true, nullptr);  // goes out before the window does
      return window->close();
    case WindowOp::show: window->show(); break;
    case WindowOp::hide: window->hide(); break;
    case WindowOp::focus: window->focus(); break;
    case WindowOp::set_size:
    case WindowOp::set_min_size:
      // A member that was absent and one of the wrong type look the same here, as if_fitting left
      // both empty.
      if (!request.width || !request.height) return answer(false, name + " needs an integer width and height");
      *op == WindowOp::set_size ? window->set_size(*request.width, *request.height)
                                : window->set_min_size(*request.width, *request.height);
      break;
    case WindowOp::outer_position: {
      auto position = window->outer_position();
      if (!position) return answer(false, "the window system gives no window positions");
      return answer(true, Json{{"x", position->first}, {"y", position->second}});
    }
    case WindowOp::create:
    case WindowOp::exists: break;  // answered above
  }
  answer(true, nullptr);
}

void Bridge::emit(const Request& request, const Answer& answer) {
  if (!request.event) return answer(false, "an event needs a name");
  // Without a target the event goes to the sending page too. A target that matches no window is no
  // error: nobody gets the push and the answer is still true.
  push_to_pages(event_push(*request.event, request.payload), request.target);
  answer(true, nullptr);
  // Only an announcement to all counts; a "window-ready" aimed at one label is passed on without
  // calling the hook. The sender has its answer before the hook runs.
  bool ready = protocol_word<AppEvent>(*request.event) == AppEvent::window_ready;
  if (ready && !request.target && hooks_.on_window_ready) hooks_.on_window_ready();
}

// The desktop's chooser over the asking window; the paths chosen, none when cancelled.
void Bridge::choose(const WindowPtr& sender, const Request& request, const Answer& answer) {
  if (!request.folders) return answer(false, "a chooser needs folders: true or false");
  // Used up by one request, so the chooser after it asks the desktop again. An empty list counts
  // as handed over and answers like a cancelled chooser. The value of `folders` plays no part
  // here, though it must be given.
  if (handed_choice_) {
    Json paths = *std::exchange(handed_choice_, std::nullopt);
    return answer(true, paths);
  }
  // The callback owns a copy of answer, because this function returns long before the user has
  // chosen.
  choose_paths(*sender, *request.folders ? ChooserKind::folders : ChooserKind::files,
               [answer](std::vector<std::string> paths) { answer(true, Json(paths)); });
}

// Test drivers cannot drag files onto a window, nor work the desktop's
// chooser; these play a drop, or answer the next chooser with paths.
void Bridge::automation_request(const WindowPtr& sender, const Request& request, const Answer& answer) {
  auto op = protocol_word<AutomationOp>(request.op.value_or(""));
  if (op == AutomationOp::drop) {
    deliver_file_drop(*sender, request.paths);
    return answer(true, nullptr);
  }
  if (op == AutomationOp::choose) {
    // Not a queue: a second list handed over before any chooser was asked for replaces the first.
    handed_choice_ = request.paths;
    return answer(true, nullptr);
  }
  answer(false, "unknown automation request");
}

// A target narrows the choice but does not widen it: the window so labelled must still pass
// may_call.
void Bridge::push_to_pages(const Json& push, const std::optional<std::string>& target) {
  for (const auto& window : shell_.windows())
    if (may_call(*window) && (!target || window->label() == *target)) window->push(push);
}

}  // namespace tarnwick::shell
