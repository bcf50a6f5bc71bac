#pragma once
// The window shell: labelled windows, each holding one web view that shows a
// page of ours, all in one web context and one web process. The toolkit
// stays behind this header (shell/native.hpp holds what its files share).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/json.hpp"

namespace tarnwick::shell {

inline constexpr const char* kScheme = "tarnwick";
inline constexpr const char* kOrigin = "tarnwick://localhost/";

struct WindowOptions {
  std::string url = "index.html";  // relative to our site root
  std::string title = "Tarnwick";
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> x;  // physical pixels
  std::optional<int> y;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool visible = true;
  bool center = false;
};

class Shell;
struct WindowNative;
struct ShellNative;

class Window {
 public:
  Window(Shell& shell, std::string label);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  bool alive() const;
  std::string page_uri() const;
  bool visible() const;
  // Whether the window has the keyboard focus.
  bool active() const;

  void show();
  void hide();
  // Closes on the next turn of the main loop (the request asking for it may
  // still run inside this window); `destroy` closes at once.
  void close();
  void destroy();
  void focus();
  void set_size(int width, int height);
  void set_min_size(int width, int height);
  // The frame's top-left corner in physical pixels; none where the window
  // system gives no positions.
  std::optional<std::pair<int, int>> outer_position() const;

  // Counts the documents this window has shown: a page load, the first one
  // or a reload, is known by the number it got when it committed.
  uint64_t load() const { return load_; }

  // Delivers a message to the page's bridge listeners. Held until the page
  // has committed, so nothing sent during a load is lost. A message made for
  // one load (`for_load`: a channel's message) is dropped once another load
  // has committed, never given to the new page.
  void push(Json message, std::optional<uint64_t> for_load = std::nullopt);

 private:
  friend class Shell;
  friend struct WindowEvents;
  friend struct FileDrops;
  friend struct FileChooser;
  void flush();

  Shell& shell_;
  std::string label_;
  std::unique_ptr<WindowNative> native_;
  bool resizable_ = true;
  bool committed_ = false;
  bool flush_posted_ = false;
  bool drag_entered_ = false;
  bool drag_dropping_ = false;
  Json drop_position_;
  uint64_t load_ = 0;
  struct Push {
    Json message;
    uint64_t load;  // the load it is for
  };
  std::vector<Push> pending_;
  std::optional<std::pair<int, int>> last_position_;
};
using WindowPtr = std::shared_ptr<Window>;

// The answer to a page's bridge message: a value, or a value already
// written as JSON text (a large result is never built as a tree).
struct Answer {
  std::function<void(bool ok, std::string value_text)> send_text;
  void operator()(bool ok, const Json& value) const { send_text(ok, value.dump()); }
};

struct ShellHooks {
  // A page's bridge message; `answer` may be called later, from any thread,
  // exactly once.
  std::function<void(const WindowPtr&, const Json& message, Answer answer)> on_request;
  std::function<void(Window&, int x, int y)> on_moved;
  std::function<void(const std::string& label)> on_destroyed;
};

class Shell {
 public:
  Shell(const std::filesystem::path& data_folder, bool automation, ShellHooks hooks);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Fails with a message when the label is taken or the page is not ours.
  std::variant<WindowPtr, std::string> create_window(const std::string& label, const WindowOptions& options);
  WindowPtr find(const std::string& label) const;
  std::vector<WindowPtr> windows() const;

  // Sends a push to every window, or to the one labelled `target`.
  void broadcast(const Json& message, const std::optional<std::string>& target = std::nullopt);

  bool automation() const { return automation_; }
  // The window whose view a WebDriver session drives.
  void set_automation_window(std::function<WindowPtr()> provider) { automation_window_ = std::move(provider); }

  const ShellHooks& hooks() const { return hooks_; }

 private:
  friend class Window;
  friend struct WindowEvents;
  void forget(Window& window);

  ShellHooks hooks_;
  bool automation_;
  std::unique_ptr<ShellNative> native_;
  std::map<std::string, WindowPtr> windows_;
  std::function<WindowPtr()> automation_window_;
};

// A channel made by the page `window` shows now, passed as {"$channel": id}:
// its messages reach that page in the order sent, from any thread, and
// nowhere once the window is gone or shows another load (the page numbers
// its channels afresh on every load).
class PageChannel : public Channel {
 public:
  PageChannel(std::weak_ptr<Window> window, uint64_t load, uint64_t id);
  // A run's event, written as the page reads it.
  void send(const RunEvent& event) override;
  // Any message, for a command of the test build that streams its own.
  void send_message(const Json& message);

 private:
  std::weak_ptr<Window> window_;
  uint64_t load_;
  uint64_t id_;
};
std::shared_ptr<PageChannel> page_channel(const WindowPtr& window, uint64_t id);

// Turns a page's window options ({url, title, width, ...}) into ours; names
// the member at fault when one has the wrong type.
std::variant<WindowOptions, std::string> parse_window_options(const Json& options);

}  // namespace tarnwick::shell
