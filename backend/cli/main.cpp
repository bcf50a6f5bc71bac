// tarnwick-cli: the headless verbs (probe, plan, apply, tidy), and `invoke`,
// the JSON-lines harness the tests drive the backend with.
#include <algorithm>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/harness.hpp"
#include "cli/help.hpp"
#include "cli/options.hpp"
#include "cli/verbs.hpp"
#include "app/lifecycle.hpp"
#include "core/file_names.hpp"
#include "core/text.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "process/run_record.hpp"
#include "server/serve_verb.hpp"
#include "server/user_verb.hpp"

namespace {

int verb(const std::vector<std::string>& args) {
  using namespace tarnwick;
  auto read = cli::read_options(args);
  if (auto* fault = std::get_if<std::string>(&read)) {
    std::cerr << "tarnwick-cli " << *fault << "\n(tarnwick-cli --help lists the verbs)\n";
    return 2;
  }
  const auto& options = std::get<cli::VerbOptions>(read);
  if (options.help) {
    std::cout << *cli::verb_help(options.verb);
    return 0;
  }
  // Edits of a copy that died are undone before anything reads their files.
  for (const auto& file : recover_what_dead_copies_left())
    std::cerr << "tarnwick-cli: restored " << terminal_safe(path_text(file))
              << ": an edit that was cut short is undone\n";
  // Records of old runs go, with the originals they kept in the Trash.
  prune_run_records(options.keep_runs_days, now_ms());
  cli::Session session;
  // Before any run starts a thread, so the signals reach only this waiter.
  platform::StopSignals stop([&session] { session.stop(); });
  return cli::run_verb(options, session);
}

// The server tidies what the library managers' webhook names as `tidy FILE`
// would, one file at a time.
int serve(const std::vector<std::string>& args) {
  using namespace tarnwick;
  cli::Session session;
  server::FileTidier tidier{
      [&session](const std::string& path) {
        auto read = cli::read_options({"tidy", "--", path});
        if (auto* options = std::get_if<cli::VerbOptions>(&read)) cli::run_verb(*options, session);
      },
      [&session] { session.stop(); },
  };
  return server::run_serve_verb({args.begin() + 1, args.end()}, std::move(tidier));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "invoke") return tarnwick::run_harness();
  if (!args.empty() && (args[0] == "user" || args[0] == "serve")) {
    if (std::ranges::find(args, "--help") != args.end() || std::ranges::find(args, "-h") != args.end()) {
      std::cout << *tarnwick::cli::verb_help(args[0]);
      return 0;
    }
    return args[0] == "user" ? tarnwick::server::run_user_verb({args.begin() + 1, args.end()}) : serve(args);
  }
  if (args.empty()) {
    std::cerr << tarnwick::cli::overview_help();
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    if (args.size() > 1)
      if (auto text = tarnwick::cli::verb_help(args[1])) {
        std::cout << *text;
        return 0;
      }
    std::cout << tarnwick::cli::overview_help();
    return 0;
  }
  return verb(args);
}
