#pragma once
// File drops on a window: the page hears "enter", "over", "drop" (with full
// paths) and "leave" instead of the web engine handling the files itself.
#include <string>
#include <vector>

namespace tarnwick::shell {

class Window;

void attach_file_drops(Window& window);

// Plays a whole drop of `paths` at the window's centre, as a real one would
// arrive: enter, over, drop.
void deliver_file_drop(Window& window, const std::vector<std::string>& paths);

}  // namespace tarnwick::shell
