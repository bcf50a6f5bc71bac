#pragma once
#include <string>

namespace tarnwick::shell {

// The script that installs `window.__tarnwick` in a page of the window
// labelled `label`, before any of the page's own scripts run.
std::string bridge_user_script(const std::string& label);

// The script that hands a batch of pushes (a JSON array) to that object.
std::string bridge_push_script(const std::string& batch_json);

}  // namespace tarnwick::shell
