#pragma once
// The toolkit's main loop: starting the toolkit, running its loop, and
// handing work to it from any thread, in the order posted.
#include <functional>

namespace tarnwick::shell {

// Starts the toolkit on the display; false when there is none.
bool start_toolkit(int& argc, char**& argv);

// Runs the main loop until the last window is gone.
void run_main_loop();

// Runs what the main loop has ready, without waiting.
void run_pending_events();

// Calls `ended` on the main loop whenever the process is asked to end
// (SIGTERM, SIGINT, SIGHUP); an empty function stops the calls, as the
// application's end must, before what `ended` uses is gone.
void on_end_signals(std::function<void()> ended);

void post_to_main(std::function<void()> task);

}  // namespace tarnwick::shell
