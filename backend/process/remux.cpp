#include "process/remux.hpp"


#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/file_names.hpp"
#include "core/temp_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/trash.hpp"
#include "probe/track_properties.hpp"
#include "process/replacements.hpp"
#include "process/selection.hpp"
#include "process/tags_file.hpp"
#include "process/verify.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct TrackKind {
  std::string_view type;
  std::string_view keep_option;
  std::string_view none_option;
};
constexpr TrackKind kTrackKinds[] = {{"video", "--video-tracks", "--no-video"},
                                     {"audio", "--audio-tracks", "--no-audio"},
                                     {"subtitles", "--subtitle-tracks", "--no-subtitles"}};

// Kept tracks of the file itself of one type, in the file's order: "0,2,3".
std::string kept_ids(const FileSelection& selection, const ProbedFile& file, std::string_view type) {
  std::string ids;
  for (const auto& track : file.tracks) {
    if (track.track_type != type || is_sidecar(track) || !keeps_track(selection, track.id)) continue;
    if (!ids.empty()) ids += ",";
    ids += std::to_string(track.id);
  }
  return ids;
}

// The edit's options for track `id` of the input they precede: "--language" "1:fr".
void add_track_edit(std::vector<std::string>& args, const TrackEdit& edit, const std::string& id) {
  for (const auto& property : track_properties())
    if (auto value = edit_value(property, edit))
      args.insert(args.end(), {std::string(property.mkvmerge_option), id + *value});
}

// mkvmerge makes every track of a source without default flags (MP4) a
// default one. The output keeps the flags as identified, as the plan and the
// window show them, so that a second sync finds nothing to clear.
void add_stored_defaults(std::vector<std::string>& args, const FileSelection& selection, const ProbedFile& file) {
  if (to_lower_ascii(extension_of(selection.input_path).value_or("")) == "mkv") return;
  for (const ProbedTrack* track : kept_tracks_in_order(selection, file)) {
    if (is_sidecar(*track)) continue;
    const TrackEdit* edit = edit_of(selection, track->id);
    if (edit && edit->default_track) continue;
    args.insert(args.end(), {"--default-track-flag", std::to_string(track->id) + (track->default_track ? ":1" : ":0")});
  }
}

// Where a kept track comes from, as mkvmerge names it: "0:3" for track 3 of
// the file, "2:0" for the one track of the second kept sidecar.
std::string track_source(const FileSelection& selection, const ProbedFile& file, const ProbedTrack& track) {
  if (!is_sidecar(track)) return "0:" + std::to_string(track.id);
  auto sidecars = kept_sidecars(selection, file);
  auto at = std::find(sidecars.begin(), sidecars.end(), &track) - sidecars.begin();
  return std::to_string(at + 1) + ":0";
}

// "0:3,0:1,1:0,0:2": the kept tracks in their new order.
std::string track_order_argument(const FileSelection& selection, const ProbedFile& file) {
  std::string order;
  for (const ProbedTrack* track : kept_tracks_in_order(selection, file))
    order += (order.empty() ? "" : ",") + track_source(selection, file, *track);
  return order;
}

// What a sidecar's track gets: the user's edit, else the language, roles,
// name and flags the probe read from the file's name. Its default flag is
// always given, as mkvmerge would make every added track a default one.
TrackEdit sidecar_edit(const FileSelection& selection, const ProbedTrack& track) {
  const TrackEdit* edit = edit_of(selection, track.id);
  TrackEdit made = edit ? *edit : edit_with_roles(track, true);
  if (!edit) {
    made.language_ietf = track.language_ietf;
    made.name = track.name;
  }
  if (!made.language_ietf) made.language_ietf = track.language_ietf.value_or("und");
  for (const TrackProperty* flag : track_flags())
    if (flag->edit_flag_when_set && !(made.*flag->edit_flag_when_set))
      made.*flag->edit_flag_when_set = track.*flag->stored;
  return made;
}

// One kept sidecar as an input after the file: its one track, with the
// properties it is to have, and the encoding of a legacy text file.
void add_sidecar_input(std::vector<std::string>& args, const FileSelection& selection, const ProbedTrack& track) {
  for (const auto& kind : kTrackKinds)
    if (kind.type == track.track_type)
      args.insert(args.end(), {std::string(kind.keep_option), "0"});
    else
      args.emplace_back(kind.none_option);
  args.insert(args.end(), {"--no-chapters", "--no-attachments", "--no-global-tags", "--no-track-tags"});
  add_track_edit(args, sidecar_edit(selection, track), "0:");
  if (track.sidecar_charset) args.insert(args.end(), {"--sub-charset", "0:" + *track.sidecar_charset});
  args.push_back(path_argument(*track.sidecar));
}

// mkvmerge prints warnings and errors among its progress; a few suffice.
constexpr size_t kMaxProblemLines = 10;

// What one mkvmerge run left behind.
struct MkvmergeRun {
  std::variant<int, std::string> exit;       // the code, or why waiting failed
  std::optional<std::string> standard_error;  // none when unreadable or not UTF-8
  std::vector<std::string> problems;          // from standard output
};

// Splits a stream into pieces that end at a carriage return, the way
// mkvmerge ends each progress report.
class PieceSplitter {
 public:
  explicit PieceSplitter(std::function<void(std::string_view)> on_piece) : on_piece_(std::move(on_piece)) {}
  void feed(std::string_view chunk) {
    for (size_t end; (end = chunk.find('\r')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
      piece_.append(chunk.substr(0, end + 1));
      on_piece_(piece_);
      piece_.clear();
    }
    piece_.append(chunk);
  }
  void finish() {
    if (!piece_.empty()) on_piece_(piece_);
    piece_.clear();
  }

 private:
  std::function<void(std::string_view)> on_piece_;
  std::string piece_;
};

// mkvmerge reports progress about once a second; the write-back looks at the
// output more often, so that the final flush has little left to do.
constexpr auto kWriteBackInterval = std::chrono::milliseconds(50);

// Writes what `output` has gained to the disk while its writer goes on, from
// a thread of its own that the destructor stops and joins.
class SteadyWriteBack {
 public:
  explicit SteadyWriteBack(fs::path output)
      : thread_([output = std::move(output)](std::stop_token stop) { keep_up(output, stop); }) {}

 private:
  static void keep_up(const fs::path& output, std::stop_token stop) {
    platform::WriteBack write_back(output);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, stop, kWriteBackInterval, [&] { return stop.stop_requested(); }))
      write_back.advance();
  }
  std::jthread thread_;
};

// Runs mkvmerge, reading its progress as it comes.
std::variant<MkvmergeRun, std::string> run_mkvmerge(const ToolCommand& command, const std::shared_ptr<ChildJob>& job,
                                                    const ProgressTarget& progress) {
  MkvmergeRun run;
  PieceSplitter pieces([&](std::string_view piece) {
    if (auto percent = progress_percent(piece)) send_progress(progress, *percent);
    for (auto& line : problem_lines(piece))
      if (run.problems.size() < kMaxProblemLines) run.problems.push_back(std::move(line));
  });
  auto ran = run_to_end(command, job, [&](platform::OutputStream stream, std::string_view chunk) {
    if (stream == platform::OutputStream::standard_output) pieces.feed(chunk);
  });
  if (auto* error = std::get_if<std::string>(&ran)) return std::move(*error);
  pieces.finish();
  auto& tool = std::get<ToolRun>(ran);
  run.exit = std::move(tool.exit);
  if (!tool.read_error && is_valid_utf8(tool.err)) run.standard_error = std::move(tool.err);
  return run;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The tool's own words: standard error, else the problems it printed on
// standard output; empty when it said nothing.
std::string tool_words(const MkvmergeRun& run) {
  std::string_view error_text = trim_unicode(*run.standard_error);
  if (!error_text.empty()) return std::string(error_text);
  return joined_lines(run.problems);
}

std::string failure_message(int code, const MkvmergeRun& run) {
  std::string code_text = std::to_string(code);
  if (!run.standard_error) return "mkvmerge exited with code " + code_text + " (stderr output unavailable)";
  std::string words = tool_words(run);
  return words.empty() ? "mkvmerge exited with code " + code_text : words;
}

std::string warning_message(const MkvmergeRun& run) {
  if (!run.standard_error) return "mkvmerge reported a warning (stderr output unavailable)";
  std::string words = tool_words(run);
  return words.empty() ? "mkvmerge reported a warning" : words;
}

// Whatever a remux leaves in the folder or the temporary folder goes when it
// ends, on every path. The temporary output is recorded as the run's own
// from before anything is made under its name.
struct Leftovers {
  explicit Leftovers(const fs::path& output) : temporary_output(output), recorded(output) {
    record_working_file(recorded);
  }
  Leftovers(const Leftovers&) = delete;
  Leftovers& operator=(const Leftovers&) = delete;
  ~Leftovers() {
    if (tags_file) remove_tags_file(*tags_file);
    std::error_code ignored;
    if (temporary_output) fs::remove(*temporary_output, ignored);
    drop_working_file_record(recorded);
  }
  std::optional<fs::path> temporary_output;  // none once it has taken the original's place
  std::optional<fs::path> tags_file;
  fs::path recorded;
};

// The original's access, once a new file beside it has been seen to take
// it: the empty temporary output tries it on before mkvmerge writes there,
// so a file whose owner, mode or attributes could not be kept is refused
// before any work.
std::variant<platform::FileAccess, std::string> access_to_keep(const fs::path& input, const fs::path& trial) {
  auto access = platform::read_access(input);
  if (auto* error = std::get_if<std::string>(&access))
    return "its owner, mode and attributes could not be read (" + *error + ")";
  auto created = platform::File::open(trial, platform::File::Mode::create_new);
  if (auto* error = std::get_if<std::string>(&created)) return "no new file could be made beside it (" + *error + ")";
  auto refused = platform::apply_access(trial, std::get<platform::FileAccess>(access));
  std::error_code ignored;
  fs::remove(trial, ignored);
  if (refused) return "a new file could not keep its owner, mode and attributes (" + *refused + ")";
  return access;
}

// Why the volume `temporary_output` goes to lacks room for the remux; none
// when it has room.
std::optional<std::string> space_shortage(const ProcessJob& job, const fs::path& temporary_output) {
  const fs::path folder = folder_of(temporary_output);
  auto free = platform::free_space(folder);
  if (auto* error = std::get_if<std::string>(&free))
    return "not remuxed: the free space on " + path_text(folder) + " could not be read: " + *error;
  const uint64_t estimate = estimated_remux_bytes(job);
  const uint64_t needed = estimate + remux_space_margin(estimate);
  const uint64_t available = std::get<uint64_t>(free);
  if (available >= needed) return std::nullopt;
  return "skipped: needs about " + size_text(needed) + " free on " + path_text(folder) + ", " + size_text(available) +
         " free";
}

// The verified output `temporary_output` takes `original`'s name in one
// atomic step, the original freed (Originals::remove); or the original goes
// to the Trash and the output takes its free name, the step between listed
// so that a kill there has the next start finish it. The reason when the
// output did not take the name.
std::optional<std::string> take_place(const fs::path& temporary_output, const fs::path& original, Originals originals,
                                      Leftovers& leftovers) {
  if (originals == Originals::remove) {
    if (auto error = platform::rename_replace(temporary_output, original))
      return "could not replace the original file (is it open in another program?): " + *error;
    leftovers.temporary_output.reset();
    return std::nullopt;
  }
  auto entry = register_replacement(temporary_output, original);
  if (!entry) return "not remuxed: the state folder, which lists the step to the Trash, cannot be written; the original was kept";
  if (auto error = platform::move_to_trash(original)) {
    unregister_replacement(entry);
    return "not remuxed: the original could not be moved to the Trash (" + *error +
           "); it was left as it is (with originals set to be deleted, it is replaced for good)";
  }
  auto error = platform::rename_no_replace(temporary_output, original);
  // From here the output is the file's content: it stays, whatever follows.
  leftovers.temporary_output.reset();
  unregister_replacement(entry);
  if (error)
    return "the original is in the Trash, but the remuxed file could not take its name (" + *error + "); it is at " +
           path_text(temporary_output);
  platform::flush_folder(folder_of(original));
  return std::nullopt;
}

// The original of an output written under another name goes to the Trash or
// is removed; what went wrong, when it is still there.
std::optional<std::string> set_aside(const fs::path& original, Originals originals) {
  if (originals == Originals::trash) {
    if (auto error = platform::move_to_trash(original))
      return "remuxed, but the original could not be moved to the Trash (" + *error + "); it is still at " +
             path_text(original);
    return std::nullopt;
  }
  std::error_code removed;
  if (!fs::remove(original, removed) && removed)
    return "remux succeeded, but the original " + path_text(original) + " could not be removed: " + removed.message();
  return std::nullopt;
}

}  // namespace

uint64_t estimated_remux_bytes(const ProcessJob& job) {
  std::error_code ec;
  uint64_t input = job.file.stamp ? job.file.stamp->size : fs::file_size(job.selection.input_path, ec);
  if (ec) input = 0;
  // A kept sidecar adds its file; a track dropped from the file takes off
  // its share where its bit rate and the duration tell it.
  uint64_t added = 0, dropped = 0;
  const double seconds = job.file.duration_ns ? static_cast<double>(*job.file.duration_ns) / 1e9 : 0;
  for (const auto& track : job.file.tracks) {
    const bool kept = keeps_track(job.selection, track.id);
    if (is_sidecar(track)) {
      uint64_t size = kept ? fs::file_size(*track.sidecar, ec) : 0;
      added += ec ? 0 : size;
    } else if (!kept && track.bitrate_bps) {
      dropped += static_cast<uint64_t>(static_cast<double>(*track.bitrate_bps) / 8 * seconds);
    }
  }
  return input + added > dropped ? input + added - dropped : 0;
}

uint64_t remux_space_margin(uint64_t estimate) { return 16 * kBytesPerMb + estimate / 50; }

std::vector<std::string> remux_arguments(const FileSelection& selection, const ProbedFile& file,
                                         const fs::path& temporary_output,
                                         const std::optional<fs::path>& tags_file) {
  std::vector<std::string> args = {"-o", path_argument(temporary_output)};
  // A title the selection does not stage stays as the file has it: mkvmerge
  // carries it over by itself, as mkvpropedit leaves it alone.
  if (selection.title_staged) args.insert(args.end(), {"--title", selection.title});
  for (const auto& kind : kTrackKinds) {
    std::string ids = kept_ids(selection, file, kind.type);
    if (ids.empty())
      args.emplace_back(kind.none_option);
    else
      args.insert(args.end(), {std::string(kind.keep_option), ids});
  }
  for (const auto& edit : selection.track_edits) {
    const ProbedTrack* track = track_with_id(file, edit.track_id);
    if (keeps_track(selection, edit.track_id) && track && !is_sidecar(*track))
      add_track_edit(args, edit, std::to_string(edit.track_id) + ":");
  }
  add_stored_defaults(args, selection, file);
  if (reorders_tracks(selection, file)) args.insert(args.end(), {"--track-order", track_order_argument(selection, file)});
  if (tags_file) args.insert(args.end(), {"--no-global-tags", "--global-tags", tags_file->string()});
  args.push_back(path_argument(selection.input_path));
  for (const ProbedTrack* sidecar : kept_sidecars(selection, file)) add_sidecar_input(args, selection, *sidecar);
  return args;
}

std::optional<float> progress_percent(std::string_view piece) {
  constexpr std::string_view kPrefix = "Progress:";
  if (!is_valid_utf8(piece)) return std::nullopt;
  std::string_view text = trim_unicode(piece);
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = trim_unicode(text.substr(kPrefix.size()));
  if (rest.empty() || !rest.ends_with('%')) return std::nullopt;
  std::string_view number = trim_unicode(rest.substr(0, rest.size() - 1));
  if (number.starts_with('+')) number.remove_prefix(1);
  float value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> problem_lines(std::string_view piece) {
  std::string text = utf8_lossy(piece);
  std::vector<std::string> lines;
  for (std::string_view rest = text; !rest.empty();) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = trim_unicode(rest.substr(0, end));
    if (line.starts_with("Warning:") || line.starts_with("Error:")) lines.emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return lines;
}

Outcome remux(const ProcessJob& job, const fs::path& output, const fs::path& temporary_output,
              const ToolPaths& tools, const std::shared_ptr<ChildJob>& child_job, const ProgressTarget& progress,
              Originals originals) {
  const FileSelection& selection = job.selection;
  Leftovers leftovers(temporary_output);
  std::error_code ignored;
  fs::remove(temporary_output, ignored);

  // Through a link the output takes the target's place under the target's
  // name: a remux that changes the kind of file (MP4 to Matroska) would leave
  // Matroska data under an ".mp4" name.
  const fs::path target = work_file(selection);
  const bool through_link = !same_path(target, selection.input_path);
  auto kind_of = [](const fs::path& path) { return to_lower_ascii(extension_of(path).value_or("")); };
  if (through_link && kind_of(target) != kind_of(output))
    return Outcome::error("not remuxed: through a link the file would become a Matroska file under its old name; "
                          "tidy the file it links to");

  if (auto shortage = space_shortage(job, temporary_output)) return Outcome::error(*shortage);

  auto access = access_to_keep(selection.input_path, temporary_output);
  if (auto* refusal = std::get_if<std::string>(&access))
    return Outcome::error("not remuxed: " + *refusal + "; the original was left as it is");

  auto prepared = prepare_selection_tags(tools.mkvextract, selection, child_job);
  if (auto* failure = std::get_if<std::string>(&prepared)) return Outcome::error("failed to prepare tags: " + *failure);
  auto tags = std::get<std::optional<PreparedTags>>(std::move(prepared));
  if (tags) leftovers.tags_file = tags->path;

  auto tags_path = tags ? std::optional(tags->path) : std::nullopt;
  auto options = OptionsFile::write(remux_arguments(selection, job.file, temporary_output, tags_path));
  if (auto* failure = std::get_if<std::string>(&options)) return Outcome::error("mkvmerge launch failed: " + *failure);
  ToolCommand command{tools.mkvmerge, {std::get<OptionsFile>(options).argument()}};
  // A job closed since the run's last look at its cancel flag would let
  // mkvmerge start outside it, where quitting could not end it.
  if (child_job && child_job->closed()) return Outcome::error("not remuxed: the application is closing");
  // The output reaches the disk as it grows; the write-back's last flush may
  // still be under way when mkvmerge ends, and the check need not wait for it.
  SteadyWriteBack write_back(temporary_output);
  auto ran = run_mkvmerge(command, child_job, progress);
  if (auto* error = std::get_if<std::string>(&ran)) return Outcome::error("mkvmerge launch failed: " + *error);
  auto& run = std::get<MkvmergeRun>(ran);
  if (auto* error = std::get_if<std::string>(&run.exit)) return Outcome::error("wait failed: " + *error);
  int code = std::get<int>(run.exit);
  if (code != 0 && code != 1) return Outcome::error(failure_message(code, run));
  if (auto error = platform::apply_access(temporary_output, std::get<platform::FileAccess>(access)))
    return Outcome::error("the remuxed file could not keep the original's owner, mode and attributes (" + *error +
                          "); the original was kept");

  // The check reads the output back while the flush writes its last part to
  // the disk.
  std::optional<std::string> mismatch, move_error;
  {
    std::jthread flush([&] { move_error = platform::flush_to_disk(temporary_output); });
    mismatch = verify_output(temporary_output, expected_remux(job), tools.mkvmerge, child_job);
  }
  if (mismatch) return Outcome::error("remux check failed: " + *mismatch + "; the original was kept");

  // Only over the file that was read: one replaced, rewritten or removed
  // while mkvmerge ran is left as it is, and a removed one stays removed.
  if (!still_as_identified(job)) return Outcome::error(kChangedDuringProcessing);

  // The output, safely on disk, takes the input's place; a different output
  // name never replaces a file that appeared there meanwhile. Through a link,
  // the output takes the target's place, and the link is what takes the new
  // name.
  bool in_place = same_path(output, selection.input_path);
  if (move_error)
    return Outcome::error("could not replace the original file (is it open in another program?): " + *move_error);
  std::optional<std::string> left;  // what became of the original beside the work, when not as asked
  if (in_place || through_link) {
    if (auto error = take_place(temporary_output, target, originals, leftovers)) return Outcome::error(*error);
  } else {
    if (auto error = platform::rename_no_replace(temporary_output, output))
      return Outcome::error("could not replace the original file (is it open in another program?): " + *error);
    leftovers.temporary_output.reset();
  }
  if (through_link && !in_place)
    if (auto error = platform::rename_no_replace(selection.input_path, output))
      return Outcome::error("remuxed, but the link could not be renamed: " + *error);
  if (!in_place && !through_link) left = set_aside(selection.input_path, originals);

  Outcome done = Outcome::ok();
  if (code == 1) done = Outcome::warning(warning_message(run));
  else if (tags && tags->warning) done = Outcome::warning(*tags->warning);
  // An original still in its place is told whatever else was.
  if (left) done = Outcome::warning(done.kind == Outcome::Kind::warning ? done.message + "; " + *left : *left);
  else done.original = originals == Originals::trash ? kOriginalInTrash : kOriginalDeleted;
  return done;
}

}  // namespace tarnwick
