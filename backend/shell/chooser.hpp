#pragma once
// The desktop's own file chooser, for a way in without a drag: folders or
// files, several at once. GTK's native chooser, which goes through the
// desktop portal where there is one.
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::shell {

class Window;

enum class ChooserKind { folders, files };

// Opens the chooser over `parent` and calls `done` once on the main thread
// with the chosen paths, none when the user cancels.
void choose_paths(Window& parent, ChooserKind kind, std::function<void(std::vector<std::string>)> done);

}  // namespace tarnwick::shell
