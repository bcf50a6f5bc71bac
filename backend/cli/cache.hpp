#pragma once
// `tarnwick-cli cache stats|prune|clear`: the probe cache seen from a shell.
#include "cli/options.hpp"

namespace tarnwick::cli {

// Gives 0, or 2 when the cache is off or cannot be opened.
int cache_verb(const VerbOptions& options);

}  // namespace tarnwick::cli
