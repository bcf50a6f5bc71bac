#pragma once
// The application as the desktop sees it: one instance per session (a second
// launch hands its paths to the first), and notifications that bring the
// window forward when clicked. Both through GApplication, under the launcher's
// application id. Also the clipboard.
#include <functional>
#include <string>
#include <vector>

struct _GApplication;

namespace tarnwick::shell {

inline constexpr const char* kApplicationId = "org.tarnwick.Tarnwick";

// The paths a command line names: every argument that is not an option
// ("-x", "--x"), and after "--" every argument; relative ones are taken from
// the current folder.
std::vector<std::string> command_line_paths(int argc, char** argv);

// Puts `text` on the desktop's clipboard, kept after the application ends.
void write_clipboard(const std::string& text);

struct DesktopEvents;

class DesktopSession {
 public:
  struct Hooks {
    std::function<void(std::vector<std::string> paths)> open;  // paths handed over by a later launch
    std::function<void()> present;                              // come forward (a launch without paths, a click)
  };

  // A non-unique session never meets other instances; without a session bus
  // every session is one, and so is one beside a running instance that does
  // not answer within half a second (stopped or hung).
  DesktopSession(bool unique, Hooks hooks);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // True when another instance already runs in this session.
  bool is_remote() const { return remote_; }
  // From a remote instance: gives the running one `paths`, or asks it to come
  // forward when there are none; returns once the request is on its way.
  void hand_over(const std::vector<std::string>& paths);
  // A desktop notification (replacing the last one) whose click presents the window.
  void notify(const std::string& title, const std::string& body);

 private:
  friend struct DesktopEvents;
  ::_GApplication* app_ = nullptr;
  Hooks hooks_;
  bool remote_ = false;
};

}  // namespace tarnwick::shell
