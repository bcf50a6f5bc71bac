#include "cli/watch.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <list>
#include <thread>
#include <unordered_map>

#include "cli/plan.hpp"
#include "cli/progress.hpp"
#include "cli/report.hpp"
#include "cli/rules_files.hpp"
#include "core/file_names.hpp"
#include "core/sweep.hpp"
#include "core/text.hpp"
#include "platform/console.hpp"
#include "platform/folder_walk.hpp"
#include "platform/folder_watch.hpp"
#include "probe/probe_cache.hpp"
#include "process/run_record.hpp"
#include "probe/probe_run.hpp"
#include "process/completeness.hpp"
#include "probe/sidecar_names.hpp"
#include "process/process_run.hpp"
#include "process/scan.hpp"

namespace tarnwick::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The longest wait for changes, so that a stop request is seen soon.
constexpr auto kTick = std::chrono::milliseconds(200);
// The shortest time between two writings of the probe cache's renewals and
// figures while watching; its entries are written as they are found.
constexpr auto kCacheSaving = std::chrono::minutes(1);
constexpr int64_t kPruneEveryMs = 3600 * 1000;

void say(const std::string& text) { std::cerr << "tarnwick-cli watch: " << text << '\n' << std::flush; }

bool concerns_us(const fs::path& path) {
  const std::string name = path.filename().string();
  return is_wanted_media_name(name) && !is_our_temporary_name(name);
}

// The video a file beside it belongs to ("Movie.en.srt" → "Movie.mkv"):
// a sidecar that arrives after its video is a change of that video.
std::optional<std::string> video_of(const fs::path& sidecar) {
  const std::string name = sidecar.filename().string();
  if (is_our_temporary_name(name) || is_wanted_media_name(name)) return std::nullopt;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(sidecar.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  auto video = video_of_sidecar(name, names);
  if (!video) return std::nullopt;
  return (sidecar.parent_path() / *video).string();
}

struct Arrival {
  std::string path;
  bool writing = false;  // changed since it was last closed
  Clock::time_point quiet_since;
};

// The files that arrived and wait to be tidied, in the order they arrived.
// One is ready once it has been left alone for the settle time: longer than
// any pause of a writer that closes the file and opens it again between
// pieces, as download clients and copy tools do.
class Arrivals {
 public:
  explicit Arrivals(std::chrono::milliseconds settle) : settle_(settle) {}

  // Written and closed, moved in, or seen steady by a poll.
  void complete(const std::string& path, Clock::time_point when) {
    auto known = index_.find(path);
    if (known == index_.end()) known = index_.emplace(path, order_.insert(order_.end(), Arrival{path, false, when})).first;
    known->second->writing = false;
    known->second->quiet_since = when;
  }
  // Written to again: it waits for the next close.
  void changed(const std::string& path, Clock::time_point when) {
    auto known = index_.find(path);
    if (known == index_.end()) return;
    known->second->writing = true;
    known->second->quiet_since = when;
  }
  // The first file, in arrival order, left alone long enough.
  std::optional<std::string> take_ready(Clock::time_point now) {
    for (auto it = order_.begin(); it != order_.end(); ++it) {
      if (it->writing || now - it->quiet_since < settle_) continue;
      std::string path = std::move(it->path);
      index_.erase(path);
      order_.erase(it);
      return path;
    }
    return std::nullopt;
  }
  // How long to wait for changes before a file may be ready.
  std::chrono::milliseconds wait_time(Clock::time_point now) const {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
    for (const auto& arrival : order_) {
      if (arrival.writing) continue;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(arrival.quiet_since + settle_ - now);
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    return wait;
  }

 private:
  std::chrono::milliseconds settle_;
  std::list<Arrival> order_;
  std::unordered_map<std::string, std::list<Arrival>::iterator> index_;
};

// For folders where no change notifications arrive: the folders looked at
// every so often. A file whose stamp stayed the same from one look to the
// next has been alone since the look that first saw that stamp; one whose
// stamp moved is being written again.
class Poller {
 public:
  struct Look {
    std::vector<std::pair<std::string, Clock::time_point>> steady;  // newly steady, and alone since when
    std::vector<std::string> changed;
  };
  // Files seen on the first look are the starting point, not arrivals. What
  // was seen in the roots that are `absent` is kept, so that a folder that
  // comes back brings no arrivals of the files it had.
  Look look(const std::vector<fs::path>& roots, const std::vector<fs::path>& absent = {}) {
    const auto when = Clock::now();
    std::unordered_map<std::string, Seen> now;
    for (const auto& entry : seen_) {
      // Named rather than bound: clang 14 cannot capture a structured binding.
      const std::string& path = entry.first;
      if (std::any_of(absent.begin(), absent.end(), [&](const fs::path& root) { return lies_in(path, root); }))
        now.emplace(path, entry.second);
    }
    Look look;
    for (const auto& root : roots)
      platform::walk_folder(root, [&](const fs::path& folder, const platform::FolderEntry& entry) {
        fs::path path = folder / fs::path(fs::path::string_type(entry.name));
        if (entry.kind != platform::FolderEntry::Kind::file) return;
        if (!concerns_us(path) && !sidecar_track_type(extension_of(path).value_or(""))) return;
        auto stamp = platform::file_stamp(path);
        if (!stamp) return;
        auto before = seen_.find(path.string());
        bool known = before != seen_.end();
        bool same = known && before->second.stamp == *stamp;
        bool settled = first_ || (same && before->second.settled);
        Clock::time_point since = same ? before->second.since : when;
        if (same && !settled) look.steady.emplace_back(path.string(), since);
        if (known && !same) look.changed.push_back(path.string());
        now[path.string()] = {*stamp, same || first_, since};
      });
    seen_ = std::move(now);
    first_ = false;
    return look;
  }

 private:
  struct Seen {
    platform::FileStamp stamp;
    bool settled;  // steady already, or there from the start
    Clock::time_point since;  // the look that first saw this stamp
  };
  std::unordered_map<std::string, Seen> seen_;
  bool first_ = true;
};

class Watcher {
 public:
  Watcher(const VerbOptions& options, Session& session)
      : o_(options),
        session_(session),
        rules_(options),
        arrivals_(std::chrono::milliseconds(static_cast<int64_t>(options.settle_seconds * 1000))) {}

  int run() {
    if (!start()) return 2;
    if (o_.initial) initial_pass();
    if (!stopped()) announce_ready();
    while (!stopped() && roots_in_place()) {
      take_changes();
      if (auto path = arrivals_.take_ready(Clock::now())) handle_arrival(*path);
      save_cache(false);
    }
    save_cache(true);
    return status_;
  }

 private:
  bool stopped() const { return session_.cancel->load(); }

  // ---- the roots ----

  // Which folder a root is; none while it is not there.
  static std::optional<std::pair<uint64_t, uint64_t>> folder_identity(const fs::path& root) {
    std::error_code ec;
    auto stamp = platform::file_stamp(root);
    if (!stamp || !fs::is_directory(root, ec)) return std::nullopt;
    return std::pair{stamp->device, stamp->inode};
  }

  // A root removed or moved away is never watched in silence: without
  // polling the watcher says so and ends with status 2 (a service manager
  // starts it again); polling, it says so and waits for the folder to come
  // back under its name.
  bool roots_in_place() {
    for (size_t i = 0; i < roots_.size(); ++i) {
      auto now = folder_identity(roots_[i]);
      if (now == root_ids_[i]) continue;
      if (!o_.poll_seconds) {
        say(roots_[i].string() + ": the watched folder was removed or moved away; stopping");
        status_ = 2;
        return false;
      }
      if (!now) say(roots_[i].string() + ": the watched folder is gone; waiting for it to come back");
      else if (!root_ids_[i]) say(roots_[i].string() + ": the watched folder is back");
      root_ids_[i] = now;
    }
    return true;
  }

  bool start() {
    for (const auto& path : o_.paths) {
      std::error_code ec;
      fs::path root = fs::absolute(path).lexically_normal();
      if (!root.has_filename()) root = root.parent_path();
      if (!fs::is_directory(root, ec)) say(path + ": not a folder; it is not watched");
      else roots_.push_back(root);
    }
    if (!o_.poll_seconds && !watch_roots()) return false;
    if (o_.poll_seconds) poller_.look(roots_);
    for (const auto& root : roots_) {
      auto ruled = rules_.for_path(root.string());
      if (auto* fault = std::get_if<std::string>(&ruled)) say("rules file: " + *fault);
    }
    if (roots_.empty()) say("no folder to watch");
    for (const auto& root : roots_) root_ids_.push_back(folder_identity(root));
    return !roots_.empty();
  }

  bool watch_roots() {
    auto opened = platform::FolderWatch::open();
    if (auto* fault = std::get_if<std::string>(&opened)) {
      say(*fault);
      return false;
    }
    watch_.emplace(std::get<platform::FolderWatch>(std::move(opened)));
    std::vector<fs::path> watched;
    for (const auto& root : roots_) {
      if (auto fault = watch_->add_tree(root)) {
        say(*fault);
        watch_->remove_tree(root);
      } else {
        watched.push_back(root);
      }
    }
    roots_ = std::move(watched);
    return true;
  }

  void announce_ready() {
    size_t folders = watch_ ? watch_->watched_folders() : roots_.size();
    if (o_.json)
      print_line(Json{{"event", {{"type", "ready"}, {"folders", folders}, {"polling", o_.poll_seconds.has_value()}}}}.dump());
    say("watching " + std::to_string(roots_.size()) + (roots_.size() == 1 ? " folder" : " folders") +
        (o_.poll_seconds ? ", looking every " + std::to_string(*o_.poll_seconds) + " s" : "") + "; stop with Ctrl+C");
  }

  // ---- what arrives ----

  void take_changes() {
    const auto now = Clock::now();
    const auto wait = arrivals_.wait_time(now);
    if (!watch_) return poll(wait);
    const int64_t watching_since = wall_clock_ns();
    for (const auto& change : watch_->wait(wait)) take(change, watching_since);
  }

  void take(const platform::FolderChange& change, int64_t watching_since) {
    using Kind = platform::FolderChange::Kind;
    const auto now = Clock::now();
    switch (change.kind) {
      case Kind::written:
      case Kind::moved_in:
        if (concerns_us(change.path)) arrivals_.complete(change.path.string(), now);
        else if (auto video = video_of(change.path)) sidecar_came(*video, now);
        break;
      case Kind::modified:
        arrivals_.changed(change.path.string(), now);
        break;
      case Kind::folder_added:
        if (auto fault = watch_->add_tree(change.path)) say(*fault);
        // What was put in it before it was watched.
        for (const auto& file : scan_paths({change.path.string()})) arrivals_.complete(file, now);
        break;
      case Kind::folder_gone:
        watch_->remove_tree(change.path);
        break;
      case Kind::overflow:
        say("too many changes at once; looking for what changed");
        look_again(watching_since);
        break;
    }
  }

  // After changes were lost: the files whose entry changed since the watch
  // last saw everything.
  void look_again(int64_t since_ns) {
    constexpr int64_t kMargin = 2'000'000'000;
    const auto now = Clock::now();
    for (const auto& file : scan_paths(root_texts()))
      if (auto stamp = platform::file_stamp(file); stamp && stamp->changed_ns >= since_ns - kMargin)
        arrivals_.complete(file, now);
  }

  // The video gets looked at again, also when this watcher left it as it is.
  void sidecar_came(const std::string& video, Clock::time_point when) {
    produced_.erase(video);
    arrivals_.complete(video, when);
  }

  void poll(std::chrono::milliseconds wait) {
    const auto interval = std::chrono::duration<double>(*o_.poll_seconds);
    if (Clock::now() - last_poll_ < interval) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, kTick));
      return;
    }
    last_poll_ = Clock::now();
    std::vector<fs::path> present, absent;
    for (size_t i = 0; i < roots_.size(); ++i) (root_ids_[i] ? present : absent).push_back(roots_[i]);
    auto look = poller_.look(present, absent);
    for (const auto& file : look.changed)
      if (concerns_us(file)) arrivals_.changed(file, last_poll_);
    for (const auto& [file, since] : look.steady) {
      if (concerns_us(file)) arrivals_.complete(file, since);
      else if (auto video = video_of(file)) sidecar_came(*video, since);
    }
  }

  // ---- tidying ----

  void initial_pass() {
    std::vector<FileMessage> skipped;
    tools_ = installed_probe_tools();
    ProbeCacheBatch lookups(cache());
    for (const auto& text : scan_paths(root_texts(), &skipped)) {
      if (stopped()) return;
      const std::string path = text;
      auto stamp = platform::file_stamp(path);
      handle(path, stamp ? cached_probe(cache(), path, *stamp) : std::nullopt);
    }
    for (const auto& passed_over : skipped) finish(passed_over.path, "skipped", passed_over.message);
  }

  // The probe cache, opened once for the whole watch: an unchanged file costs
  // no tool call.
  ProbeCache& cache() {
    if (!cache_) {
      const ProbeTools tools = installed_probe_tools();
      cache_ = open_probe_cache(probe_cache_file(), tool_builds_key({tools.mkvmerge, tools.mkvextract}));
    }
    return *cache_;
  }

  // The renewals and figures, at most once a minute and when the watch ends.
  void save_cache(bool ending) {
    if (!cache_ || (!ending && Clock::now() - cache_saved_ < kCacheSaving)) return;
    try {
      flush_probe_cache(*cache_);
    } catch (...) {
      // An optimisation only.
    }
    cache_saved_ = Clock::now();
  }

  void handle_arrival(const std::string& path) {
    auto stamp = platform::file_stamp(path);
    if (!stamp) return;  // gone again
    // As the scan does: a named pipe or a device under a media name would
    // hold the identification, and every file after it, until someone wrote.
    if (std::error_code ec; !fs::is_regular_file(path, ec)) return;
    // What this watcher wrote or renamed is not tidied again.
    if (auto ours = produced_.find(path); ours != produced_.end()) {
      if (ours->second == *stamp) return;
      produced_.erase(ours);
    }
    if (auto refusal = link_refusal(path, given_folders(root_texts()))) return finish(path, "skipped", *refusal);
    // Not whole yet: its writer paused for longer than the settle time. Its
    // next change brings it back.
    Completeness whole = file_completeness(path);
    if (whole.kind == Completeness::Kind::incomplete) return waiting(path, "not complete yet: " + whole.reason);
    rules_.refresh();  // a rules file may have changed since the last file
    tools_ = installed_probe_tools();
    folders_.clear();  // what lies beside it now
    handle(path, std::nullopt, true);
  }

  // Tidies one file; `known` is its identification when the cache has it.
  // A file that arrived and cannot be identified may still be written: it
  // waits for its next change rather than count as an error.
  void handle(const std::string& path, std::optional<ProbeOutcome> known, bool arrived = false) {
    if (o_.json) print_line(Json{{"event", {{"type", "started"}, {"path", path}}}}.dump());
    auto ruled = rules_.for_path(path);
    if (auto* fault = std::get_if<std::string>(&ruled)) return finish(path, "error", "rules file: " + *fault);
    ProbeOutcome identified = known ? with_sidecars(std::move(*known)) : identify(path);
    if (stopped()) return interrupted(path);
    if (auto* fault = std::get_if<std::string>(&identified)) {
      if (arrived) return waiting(path, "not identified yet: " + *fault);
      return finish(path, "error", *fault);
    }
    Plan plan = plan_files({std::get<ProbedFile>(std::move(identified))}, {}, track_rules(std::get<EffectiveRules>(ruled)));
    const PlannedFile& planned = plan.files.at(0);
    if (planned.refused) return finish(path, "refused", *planned.refused);
    if (file_action(planned.selection, planned.file) == FileAction::nothing) {
      std::string message = "already as the rules want it";
      for (const auto& warning : planned.warnings) message += "; " + warning;
      return finish(path, "nothing", message);
    }
    end_probe_cache_read(cache());  // not held for as long as the tools take
    process(planned);
    folders_.clear();  // the run may have renamed, added or taken files beside it
  }

  // A remembered record holds what the video holds; what lies beside it is
  // looked at afresh.
  ProbeOutcome with_sidecars(ProbeOutcome known) {
    if (folders_.size() > kFoldersListed) folders_.clear();
    if (auto* file = std::get_if<ProbedFile>(&known)) add_sidecar_tracks(*file, folders_, tools_, session_.job);
    return known;
  }

  ProbeOutcome identify(const std::string& path) {
    auto channel = std::make_shared<ProgressChannel>("identifying", std::vector<std::string>{path},
                                                     platform::standard_error_is_terminal(), false);
    ProbeRunOutcome outcome =
        run_probe({fs::path(path).native()}, tools_, session_.job, session_.cancel, channel, cache());
    channel->finish();
    if (!outcome.results.empty()) return std::move(outcome.results.front());
    return outcome.failures.empty() ? std::string("not identified") : outcome.failures.front().message;
  }

  void process(const PlannedFile& planned) {
    const std::string& path = planned.file.path;
    auto channel = std::make_shared<ProgressChannel>("processing", std::vector<std::string>{path},
                                                     platform::standard_error_is_terminal(), o_.json);
    ProcessRunProduct product =
        process_selections({planned.selection}, {planned.file}, channel, session_.job, session_.cancel,
                           {.allow_header_at_end = o_.allow_header_at_end, .keep_time = o_.keep_time, .hard_links = o_.hard_links, .originals = o_.originals, .sidecars = o_.sidecars}, &cache(), "watch");
    channel->finish();
    // A watcher runs for months: its records age out as it goes, not only at
    // its start, though not more than once an hour (every record is read).
    if (int64_t now = now_ms(); now - last_pruned_ms_ >= kPruneEveryMs) {
      prune_run_records(o_.keep_runs_days, now);
      last_pruned_ms_ = now;
    }
    if (stopped()) return interrupted(path);
    for (const auto& result : product.results)
      if (auto stamp = platform::file_stamp(result.output_path)) produced_[result.output_path] = *stamp;
    std::string message;
    for (const auto& m : product.errors) message += (message.empty() ? "" : "; ") + m.message;
    for (const auto& m : product.warnings) message += (message.empty() ? "" : "; ") + m.message;
    for (const auto& warning : planned.warnings) message += (message.empty() ? "" : "; ") + warning;
    if (product.results.empty()) return finish(path, "error", message.empty() ? "not processed" : message);
    const ProcessResult& result = product.results.front();
    std::string line = result_line(result) + (message.empty() ? "" : ": " + message);
    if (o_.json) {
      print_line(Json{{"event",
                       {{"type", "finished"}, {"path", path}, {"outcome", result.status}, {"message", message},
                        {"result", to_json(result)}}}}
                     .dump());
    } else {
      print_line(line);
    }
  }

  // One line for a file that was not processed: "refused /tv/a.mkv: would keep no audio track".
  void finish(const std::string& path, const std::string& outcome, const std::string& message) {
    if (o_.json) {
      print_line(Json{{"event",
                       {{"type", "finished"}, {"path", path}, {"outcome", outcome}, {"message", message},
                        {"result", nullptr}}}}
                     .dump());
      return;
    }
    std::string head = outcome;
    if (head.size() < 8) head.append(8 - head.size(), ' ');
    print_line(head + shown({path, message}));
  }

  // A file left for its next change: "waiting /tv/a.mkv: not complete yet: ...".
  void waiting(const std::string& path, const std::string& reason) {
    if (o_.json) return print_line(Json{{"event", {{"type", "waiting"}, {"path", path}, {"message", reason}}}}.dump());
    print_line("waiting " + shown({path, reason}));
  }

  void interrupted(const std::string& path) { say("stopped; " + terminal_safe(path) + " was left as it was"); }

  std::vector<std::string> root_texts() const {
    std::vector<std::string> texts;
    for (const auto& root : roots_) texts.push_back(root.string());
    return texts;
  }

  static int64_t wall_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  const VerbOptions& o_;
  Session& session_;
  RulesLookup rules_;
  std::vector<fs::path> roots_;
  std::vector<std::optional<std::pair<uint64_t, uint64_t>>> root_ids_;  // which folder each root is
  int status_ = 0;
  std::optional<platform::FolderWatch> watch_;
  Poller poller_;
  Clock::time_point last_poll_ = Clock::now();
  Arrivals arrivals_;
  // The files as this watcher left them: changes it made itself are not arrivals.
  std::unordered_map<std::string, platform::FileStamp> produced_;
  int64_t last_pruned_ms_ = now_ms();  // the verb pruned at its start
  std::optional<ProbeCache> cache_;
  Clock::time_point cache_saved_ = Clock::now();
  // The tools and the folders' listings, found once for the files of the
  // first pass (a folder of many files is listed once) and afresh for each
  // file that arrives.
  ProbeTools tools_;
  SidecarFolders folders_;
  static constexpr size_t kFoldersListed = 16;
};

}  // namespace

int watch_verb(const VerbOptions& options, Session& session) { return Watcher(options, session).run(); }

}  // namespace tarnwick::cli
