#pragma once
// Hands work from any thread to the GTK main thread, in the order posted.
#include <functional>

namespace tarnwick::shell {

void post_to_main(std::function<void()> task);

}  // namespace tarnwick::shell
