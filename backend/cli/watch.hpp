#pragma once
// `tarnwick-cli watch`: tidies each media file that lands in the watched
// folders once it is complete, one at a time, in the order they arrived.
#include "cli/options.hpp"
#include "cli/verbs.hpp"

namespace tarnwick::cli {

// Runs until a stop request, which finishes or rolls back the file under way;
// gives 0 then, 2 when no folder could be watched.
int watch_verb(const VerbOptions& options, Session& session);

}  // namespace tarnwick::cli
