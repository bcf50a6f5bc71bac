/*
 * Carries out the command line's verbs, with run_verb choosing among them. The probe, plan and
 * tidy verbs start with identify, which scans the paths and probes the files; plan and tidy then
 * build a Plan under the rules in force. The apply verb reads a saved Plan instead, and from there
 * shares process_plan and report_run with tidy. The session's cancel flag is looked at after
 * identifying and again after processing, and an interrupted run ends with the error status.
 */
#include "cli/verbs.hpp"

#include <algorithm>
#include <iostream>

#include "cli/cache.hpp"
#include "cli/plan.hpp"
#include "cli/progress.hpp"
#include "cli/report.hpp"
#include "cli/rules_files.hpp"
#include "cli/runs.hpp"
#include "cli/watch.hpp"
#include "core/file_names.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "process/scan.hpp"
#include "core/temp_files.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "probe/probe_run.hpp"
#include "process/process_run.hpp"

namespace tarnwick::cli {

namespace {

namespace fs = std::filesystem;

// Exit statuses, a higher one being worse; status_of lets errors outweigh warnings.
constexpr int kAllDone = 0;
constexpr int kWarnings = 1;
constexpr int kErrors = 2;

void say(const std::string& text) { std::cerr << "tarnwick-cli: " << text << '\n'; }

// What identify hands on: plan_verb and tidy_verb move the files and failures into a plan, and
// plan_verb the folders as well.
struct Identified {
  std::vector<ProbedFile> files;
  std::vector<FileMessage> failures;  // paths not there, files not identified
  std::vector<std::string> folders;   // what a plan of these files may touch
};

// Scans and identifies `paths`; a path that is not there is a failure.
Identified identify(const std::vector<std::string>& paths, Session& session, bool json_events) {
  Identified out;
  // Absolute, so a saved plan can be applied from another folder.
  std::vector<std::string> absolute;
  for (const auto& path : paths) {
    std::error_code ec;
    // A bad path becomes a failure and the others go on, so one mistyped name does not stop the
    // run.
    if (!fs::exists(path, ec)) out.failures.push_back({path, "no such file or folder"});
    // A file named on its own is wanted: say why it is not taken rather than pass over it.
    else if (!fs::is_directory(path, ec) && !is_wanted_media(path)) out.failures.push_back({path, "not an .mkv or .mp4 file"});
    else absolute.push_back(fs::absolute(path).lexically_normal().string());
  }
  // Taken from the paths given, not from the files found. plan_verb stores them in the plan, and
  // apply_verb holds the plan's entries against them.
  for (const auto& folder : given_folders(absolute)) out.folders.push_back(folder.string());
  ProbeFiles found = scan_paths(absolute, &out.failures);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (const auto& file : found) names.push_back(fs::path(file).string());
  // The channel gets the names in the order of `found`, the same list run_probe works through. It
  // is shared with the run, so both hold it until the work is over.
  auto channel = std::make_shared<ProgressChannel>("identifying", std::move(names),
                                                   platform::standard_error_is_terminal(), json_events);
  ProbeRunOutcome outcome =
      run_probe(found, installed_probe_tools(), session.job, session.cancel, channel);
  // Ends the progress display before the caller prints results.
  channel->finish();
  out.files = std::move(outcome.results);
  // Appended, so failures read in the order of the steps: paths given, scan, identification.
  out.failures.insert(out.failures.end(), outcome.failures.begin(), outcome.failures.end());
  return out;
}

int status_of(bool errors, bool warnings) { return errors ? kErrors : warnings ? kWarnings : kAllDone; }

// A file refused, or a rule the file cannot meet.
bool any_warned(const Plan& plan) {
  return std::any_of(plan.files.begin(), plan.files.end(),
                     [](const PlannedFile& p) { return p.refused.has_value() || !p.warnings.empty(); });
}

void print_failures(const std::vector<FileMessage>& failures) {
  for (const auto& f : failures) print_line("error   " + shown(f));
}

void print_plan(const Plan& plan, const VerbOptions& o) {
  ToolPaths tools = installed_tools();
  for (const auto& p : plan.files)
    print_line(plan_report(p, p.rules, tools, {.commands = o.commands, .allow_header_at_end = o.allow_header_at_end}));
  print_failures(plan.failures);
  // The lines end in a newline, which is cut off before printing. With no clashes the string is
  // empty and the length minus one would wrap, hence the test.
  if (std::string clashes = clash_lines(plan); !clashes.empty()) print_line(clashes.substr(0, clashes.size() - 1));
  print_line(plan_summary(plan));
}

// Returns the error status, so a verb can end with it directly; report_run calls it for the
// message alone.
int interrupted() {
  say("interrupted; the file being processed was left as it was");
  return kErrors;
}

// ---- processing ----

ProcessRunProduct process_plan(const Plan& plan, Session& session, const VerbOptions& o) {
  // Selections and files are filled in step, so the same index means the same file in both. They
  // are copies: report_run still needs the plan afterwards.
  std::vector<FileSelection> selections;
  std::vector<ProbedFile> files;
  std::vector<std::string> names;  // of the files the run will change, in its order
  for (const auto& p : plan.files) {
    selections.push_back(p.selection);
    files.push_back(p.file);
    // Files with nothing to do still go to process_selections but are left out of the names, so
    // progress counts real work only.
    if (file_action(p.selection, p.file) != FileAction::nothing) names.push_back(p.file.path);
  }
  auto channel =
      std::make_shared<ProgressChannel>("processing", names, platform::standard_error_is_terminal(), o.json);
  ProcessRunProduct product =
      process_selections(std::move(selections), files, channel, session.job, session.cancel,
                         {.allow_header_at_end = o.allow_header_at_end, .keep_time = o.keep_time, .hard_links = o.hard_links, .originals = o.originals, .sidecars = o.sidecars},
                         nullptr, o.verb);
  channel->finish();
  return product;
}

// Prints what a run came to and gives the exit status.
int report_run(const Plan& plan, const ProcessRunProduct& product, bool cancelled, bool json) {
  std::vector<FileMessage> refused, planned_warnings;
  for (const auto& p : plan.files) {
    if (p.refused) refused.push_back({p.file.path, "refused: " + *p.refused});
    for (const auto& warning : p.warnings) planned_warnings.push_back({p.file.path, warning});
  }
  bool errors = cancelled || !product.errors.empty() || !plan.failures.empty();
  bool warnings = !product.warnings.empty() || !refused.empty() || !planned_warnings.empty();
  int status = status_of(errors, warnings);
  if (json) {
    Json results = Json::array();
    for (const auto& r : product.results) results.push_back(to_json(r));
    MessageLists messages = run_messages(plan.failures, product);
    // Both inserts go to the front, so the second ends up first: refusals, then the plan's
    // warnings, then those of the run.
    messages.warnings.insert(messages.warnings.begin(), planned_warnings.begin(), planned_warnings.end());
    messages.warnings.insert(messages.warnings.begin(), refused.begin(), refused.end());
    print_line(Json{{"results", std::move(results)},
                    {"errors", to_json(messages.errors)},
                    {"warnings", to_json(messages.warnings)},
                    {"interrupted", cancelled},
                    {"exit_status", status}}
                   .dump());
    return status;
  }
  for (const auto& r : product.results) print_line(result_line(r));
  for (const auto& m : planned_warnings) print_line("  warning " + shown(m));
  for (const auto& m : product.warnings) print_line("  warning " + shown(m));
  for (const auto& m : product.errors) print_line("  error   " + shown(m));
  // "refused: " is 9 characters; it is cut off because this line starts with the word itself.
  for (const auto& m : refused) print_line("refused " + shown({m.path, m.message.substr(9)}));
  print_failures(plan.failures);
  print_line(run_summary(product, plan.failures.size(), refused.size(), planned_warnings.size()));
  // The returned status is not needed: `cancelled` has already made it an error.
  if (cancelled) interrupted();
  return status;
}

// ---- verbs ----

int probe_verb(const VerbOptions& o, Session& session) {
  Identified found = identify(o.paths, session, false);
  if (session.cancel->load()) return interrupted();
  RulesLookup rules(o);
  bool rules_broken = false;
  if (o.json) {
    Json files = Json::array();
    for (const auto& f : found.files) {
      files.push_back(with_rules(to_json(f), rules.for_path(f.path)));
      // A broken rules file does not hide the file: it is still listed, with the fault in place of
      // its rules, but the exit status becomes 2.
      rules_broken |= files.back().contains("rules_error");
    }
    print_line(Json{{"files", std::move(files)}, {"failures", to_json(found.failures)}}.dump());
  } else {
    for (const auto& f : found.files) {
      auto ruled = rules.for_path(f.path);
      rules_broken |= std::holds_alternative<std::string>(ruled);
      print_line(probe_report(f) + probe_rules_lines(ruled));
    }
    print_failures(found.failures);
    print_line(counted(found.files.size(), "file", "files") + " identified");
  }
  // Probing plans nothing, so there are no warnings to pass on: the status is 0 or 2.
  return status_of(!found.failures.empty() || rules_broken, false);
}

// The text goes through three checks, and the first to fail gives the fault: the size limit, the
// JSON syntax, then read_plan for the content.
std::variant<Plan, std::string> load_plan(const std::string& path) {
  std::string text;
  if (auto fault = platform::read_small_file(path, kMaxPlanBytes, text)) return path + ": " + *fault;
  auto parsed = parse_external_json(text);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) return "not a plan: " + json_fault_text(*fault);
  return read_plan(std::get<Json>(parsed));
}

// Saved only when apply can read it back.
std::optional<std::string> save_plan(const std::string& path, const Plan& plan) {
  // The limit is tested on the exact text to be written, indentation and last newline included,
  // since that is what load_plan will measure.
  const std::string text = to_json(plan).dump(1) + "\n";
  if (text.size() > kMaxPlanBytes)
    return "the plan " + platform::larger_than(kMaxPlanBytes) + ", more than apply reads; plan fewer files at a time";
  return write_file_atomically(path, text);
}

// Whether the file's first bytes open a JSON object, as a plan's do: a video
// of some gigabytes is told from a plan without reading it.
bool starts_as_json_object(const fs::path& file) {
  auto opened = platform::File::open(file, platform::File::Mode::read);
  std::string head;
  // The order matters: std::get<File> would throw on a file that did not open, so the first test
  // has to come before it.
  if (std::holds_alternative<std::string>(opened) || std::get<platform::File>(opened).read_at(0, 64, head)) return false;
  // Space before the brace is allowed within the 64 bytes read. An empty file, or one with only
  // blanks there, finds npos and is no object.
  size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string::npos && head[first] == '{';
}

// Whether `file` holds a plan this build reads, or one of an earlier build
// (which a new plan may replace as well).
bool holds_a_plan(const fs::path& file) {
  // load_plan accepts plans of the present form alone, so on a fault the text is read again and
  // parsed just far enough for is_earlier_plan to judge it.
  if (std::holds_alternative<Plan>(load_plan(file.string()))) return true;
  std::string text;
  if (platform::read_small_file(file, kMaxPlanBytes, text)) return false;
  auto parsed = parse_external_json(text);
  const Json* value = std::get_if<Json>(&parsed);
  return value && is_earlier_plan(*value);
}

// Why the plan may not be saved to `file`, known before anything is
// identified: a folder that is not there (it is not made), or a file there
// that is not an earlier plan (which only --force replaces).
std::optional<std::string> plan_output_refusal(const fs::path& file, bool force) {
  std::error_code ec;
  if (!fs::is_directory(folder_of(file), ec)) return "its folder does not exist";
  // Does not follow links, so a link is refused as not being a regular file, even when it leads to
  // a plan or to nothing.
  auto status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return std::nullopt;
  // Cheapest test first: holds_a_plan, which may read up to kMaxPlanBytes, is reached only for a
  // regular file that opens like an object. --force is looked at after this, so it never replaces
  // something that is not a plan.
  if (!fs::is_regular_file(status) || !starts_as_json_object(file) || !holds_a_plan(file))
    return "it exists and is not a plan written by tarnwick-cli";
  if (!force) return "it holds an earlier plan; give --force to replace it";
  return std::nullopt;
}

// Whether `file` is one of the files the plan is for, under any name.
bool planned_for(const Plan& plan, const fs::path& file) {
  auto same = [&](const std::string& path) {
    std::error_code ec;
    // equivalent() sees the same file through links but needs the file to be there; comparing the
    // normalized paths also covers one that is not.
    return fs::equivalent(path, file, ec) ||
           fs::absolute(path).lexically_normal() == fs::absolute(file).lexically_normal();
  };
  // Failures are searched too: a file that could not be identified was still named for planning
  // and must not be overwritten.
  return std::any_of(plan.files.begin(), plan.files.end(), [&](const PlannedFile& p) { return same(p.file.path); }) ||
         std::any_of(plan.failures.begin(), plan.failures.end(), [&](const FileMessage& f) { return same(f.path); });
}

int plan_verb(const VerbOptions& o, Session& session) {
  // Tested before identify, so that a long scan is not spent on a plan that cannot be saved.
  if (o.plan_output)
    if (auto refusal = plan_output_refusal(*o.plan_output, o.force)) {
      say("plan not written to " + terminal_safe(*o.plan_output) + ": " + *refusal);
      return kErrors;
    }
  Identified found = identify(o.paths, session, false);
  if (session.cancel->load()) return interrupted();
  Plan plan = plan_with_rules_files(std::move(found.files), std::move(found.failures), o);
  plan.folders = std::move(found.folders);
  if (o.plan_output) {
    // Needs the finished plan, as a folder among the paths may have brought in files not named one
    // by one. It has to come before save_plan, which would replace the file.
    if (planned_for(plan, *o.plan_output)) {
      say("plan not written to " + terminal_safe(*o.plan_output) + ": it is one of the files planned");
      return kErrors;
    }
    if (auto fault = save_plan(*o.plan_output, plan)) {
      say("could not write " + terminal_safe(*o.plan_output) + ": " + terminal_safe(*fault));
      return kErrors;
    }
  }
  // The plan is shown even when it was also saved; a failed save has returned above without
  // showing it.
  if (o.json) print_line(to_json(plan).dump());
  else print_plan(plan, o);
  return status_of(!plan.failures.empty(), any_warned(plan));
}

int apply_verb(const VerbOptions& o, Session& session) {
  auto loaded = load_plan(o.paths.at(0));
  if (auto* fault = std::get_if<std::string>(&loaded)) {
    say(*fault);
    return kErrors;
  }
  Plan& plan = std::get<Plan>(loaded);
  // Runs before the check for changes and before any processing, because a saved plan may have
  // been edited or moved since it was written.
  refuse_entries_outside_folders(plan);
  // One change refuses the whole plan: its selections were made for the files as they were, and
  // nothing has been processed yet.
  if (auto changed = changed_since_planned(plan)) {
    say("plan refused: " + *changed + "; make the plan again");
    return kErrors;
  }
  ProcessRunProduct product = process_plan(plan, session, o);
  return report_run(plan, product, session.cancel->load(), o.json);
}

int tidy_verb(const VerbOptions& o, Session& session) {
  // Progress goes out as JSON events only when files will really be processed; a dry run with
  // --json prints the plan as its one result.
  Identified found = identify(o.paths, session, o.json && !o.dry_run);
  if (session.cancel->load()) return interrupted();
  Plan plan = plan_with_rules_files(std::move(found.files), std::move(found.failures), o);
  // Just a message: the run goes ahead without showing the commands.
  if (o.commands && !o.dry_run) say("--commands shows the command lines with --dry-run only (or with plan)");
  // Shares print_plan and the status with plan_verb, and returns before process_plan, so no file
  // is changed.
  if (o.dry_run) {
    if (o.json) print_line(to_json(plan).dump());
    else print_plan(plan, o);
    return status_of(!plan.failures.empty(), any_warned(plan));
  }
  ProcessRunProduct product = process_plan(plan, session, o);
  return report_run(plan, product, session.cancel->load(), o.json);
}

}  // namespace

// A verb not named here falls through to tidy_verb, which changes files, so a new verb needs its
// own line above that return.
int run_verb(const VerbOptions& o, Session& session) {
  if (o.verb == "probe") return probe_verb(o, session);
  if (o.verb == "plan") return plan_verb(o, session);
  if (o.verb == "apply") return apply_verb(o, session);
  if (o.verb == "rules") return rules_verb(o);
  if (o.verb == "watch") return watch_verb(o, session);
  if (o.verb == "cache") return cache_verb(o);
  if (o.verb == "runs") return runs_verb(o);
  if (o.verb == "undo") return undo_verb(o);
  return tidy_verb(o, session);
}

}  // namespace tarnwick::cli
