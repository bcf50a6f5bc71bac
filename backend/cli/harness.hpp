#pragma once
// `tarnwick-cli invoke`: the backend driven over JSON lines, as the tests do.

namespace tarnwick {

// Reads calls from standard input until it ends; answers on standard output.
int run_harness();

}  // namespace tarnwick
