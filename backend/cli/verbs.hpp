#pragma once
// The headless verbs: probe, plan, apply, tidy, rules, watch and cache.
#include <atomic>
#include <memory>

#include "cli/options.hpp"
#include "core/channel.hpp"
#include "core/tools.hpp"

namespace tarnwick::cli {

// What every verb's runs share: the job their tools run in and the flag that
// stops them. Ctrl+C sets the flag and closes the job, as closing the window
// does.
struct Session {
  std::shared_ptr<ChildJob> job = std::make_shared<ChildJob>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  void stop() {
    cancel->store(true);
    job->close();
  }
};

// Runs the verb; gives the exit status: 0 all done, 1 done with warnings,
// 2 any error (an interrupted run included).
int run_verb(const VerbOptions& options, Session& session);

}  // namespace tarnwick::cli
