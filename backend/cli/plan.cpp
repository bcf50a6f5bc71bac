/*
 * Builds the plan for a set of probed files, turns it into JSON and back, and checks a plan
 * against its own entries and against the disk. plan_files makes the choices for each file and
 * notes its size and modification time; to_json and read_plan share one table of fields, so both
 * directions agree. An entry that cannot be used gets its reason in `refused` and keeps its place,
 * and the later checks pass over it. refuse_entries_outside_folders refuses single entries, while
 * changed_since_planned faults the whole plan at the first difference.
 */
#include "cli/plan.hpp"

#include <algorithm>
#include <filesystem>

#include "core/file_names.hpp"
#include "core/record_fields.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "probe/languages.hpp"
#include "process/selection.hpp"

namespace tarnwick::cli {

namespace {

namespace fs = std::filesystem;

// 2: the plan names the folders it was made for.
constexpr int kPlanVersion = 2;

// The longest title, track name or date a plan may set: a real one is a line,
// not a pasted page.
constexpr size_t kMaxPlannedText = 1024;
// The longest new stem: a file name holds 255 bytes, and ".mkv" and the
// temporary names made beside it (".tarnwick-<pid>-<n>.tmp.mkv") need room.
constexpr size_t kMaxPlannedStem = 200;

// This table sets what an entry looks like in the JSON. PlannedFile's `rules` is not among the
// members, so the rules do not travel with a written plan.
const RecordFields<PlannedFile>& planned_file_fields() {
  using P = PlannedFile;
  static const RecordFields<P> fields{"PlannedFile",
                                      "",
                                      {member("file", &P::file, probed_file_fields()),
                                       member("selection", &P::selection, file_selection_fields()),
                                       member("refused", &P::refused), member("warnings", &P::warnings),
                                       member("size", &P::size), member("modified_ns", &P::modified_ns)}};
  return fields;
}

// The plan's version, which a reader must know.
Member<Plan> plan_version() {
  // Reading this member stores nothing in the Plan; it either passes or throws ReadFault, which
  // read_plan turns into its message. Writing puts out kPlanVersion. With the version at 2, a plan
  // marked 1 is told to be made again and one marked 3 is called unknown.
  return {Field<Plan>{"tarnwick_plan", false,
                      [](Plan&, const Json& v) {
                        const uint64_t version = read_u64(v);
                        if (version < kPlanVersion)
                          throw ReadFault{"a plan of an earlier build (version " + v.dump() + "); make it again"};
                        if (version != kPlanVersion) throw ReadFault{"unknown plan version " + v.dump()};
                      }},
          [](JsonText& out, const Plan&) { out.value(int64_t(kPlanVersion)); }, "number"};
}

const RecordFields<Plan>& plan_fields() {
  static const RecordFields<Plan> fields{"Plan",
                                         "",
                                         {plan_version(), member("files", &Plan::files, planned_file_fields()),
                                          member("failures", &Plan::failures, file_message_fields()),
                                          member("folders", &Plan::folders)}};
  return fields;
}

// The limit counts bytes, not characters, so accented letters in UTF-8 use it up faster. A text of
// exactly `most` bytes passes, and a text that is not set has no fault.
std::optional<std::string> text_fault(const std::string& field, const std::optional<std::string>& text, size_t most) {
  if (!text) return std::nullopt;
  if (has_control_character(*text)) return field + " holds a control character";
  if (text->size() > most) return field + " is longer than " + std::to_string(most) + " bytes";
  return std::nullopt;
}

// What a hand may have got wrong in entry `index`: a selection that does not
// fit its file, a language that is no tag (the one the file holds aside),
// a text value no real file has.
std::optional<std::string> entry_fault(const PlannedFile& planned, size_t index) {
  const FileSelection& s = planned.selection;
  // plan_files numbers entries by their place in the list, so entries that were reordered, or that
  // follow a removed one, no longer match and are refused.
  if (s.probe_index != index) return "probe_index " + std::to_string(s.probe_index) + " is not the entry's place";
  // This has to come before the loop over the track edits, which looks up each edited track by its
  // id and reads through the pointer without testing it.
  if (auto fault = selection_fault(s, planned.file)) return fault;
  if (auto fault = text_fault("title", s.title, kMaxPlannedText)) return fault;
  if (auto fault = text_fault("date", s.date, kMaxPlannedText)) return fault;
  if (auto fault = text_fault("episode_stem", s.episode_stem, kMaxPlannedStem)) return fault;
  for (size_t i = 0; i < s.track_edits.size(); ++i) {
    const TrackEdit& edit = s.track_edits[i];
    const std::string field = "track_edits[" + std::to_string(i) + "]";
    if (auto fault = text_fault(field + ".name", edit.name, kMaxPlannedText)) return fault;
    const ProbedTrack* track = track_with_id(planned.file, edit.track_id);
    if (edit.language_ietf && edit.language_ietf != track->language_ietf_stored)
      if (auto fault = language_tag_fault(*edit.language_ietf)) return field + ".language_ietf " + *fault;
  }
  return std::nullopt;
}

// Nothing of the file is kept: no run touches it.
void refuse(PlannedFile& planned, size_t index, const std::string& why) {
  // `why` may be a reference to planned.refused itself, as when read_plan passes on a written
  // refusal. Assigning it to itself does no harm, but clearing planned.refused beforehand would
  // destroy the text.
  planned.refused = why;
  planned.selection = FileSelection{};
  // The place and the path are put back after the reset, so the emptied selection still belongs to
  // its entry.
  planned.selection.probe_index = index;
  planned.selection.input_path = planned.file.path;
}

}  // namespace

// One set of rules for all files. The lambda may hold `rules` by reference because it is used only
// while this call lasts.
Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures, const TrackRules& rules) {
  return plan_files(std::move(files), std::move(failures), [&rules](const ProbedFile&) { return rules; });
}

Plan plan_files(std::vector<ProbedFile> files, std::vector<FileMessage> failures,
                const std::function<TrackRules(const ProbedFile&)>& rules_of) {
  // The plan's folders are not filled in here. Whoever makes the plan has to set them, since
  // refuse_entries_outside_folders refuses every entry of a plan that has none.
  Plan plan{{}, std::move(failures)};
  for (auto& file : files) {
    PlannedFile planned;
    const TrackRules rules = rules_of(file);
    planned.rules = rules;
    // The stamp is what changed_since_planned later compares with. If none can be had, size and
    // modified_ns keep their defaults.
    if (auto stamp = platform::file_stamp(file.path)) {
      planned.size = stamp->size;
      planned.modified_ns = stamp->modified_ns;
    }
    // Taken before the entry is pushed, so it equals the entry's place in the list, as entry_fault
    // demands when the plan is read back.
    const uint64_t index = plan.files.size();
    FileChoices choices = choices_from_rules(file, rules);
    planned.refused = refusal(file, choices, rules);
    // A refused file is left as it is: every track kept, nothing changed.
    planned.selection = planned.refused ? selection_from_rules(file, index, untouched_choices(file), TrackRules{})
                                        : selection_from_rules(file, index, choices, rules);
    if (!planned.refused) planned.warnings = rule_warnings(file, planned.selection, rules);
    // The file is moved only now because the choices, the refusal and the warnings above all read
    // it.
    planned.file = std::move(file);
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

Json to_json(const Plan& plan) { return record_json(plan, plan_fields()); }

// A fault in the plan's form gives up the whole plan with a message. A fault in the content of one
// entry refuses that entry alone, and the others stay usable.
std::variant<Plan, std::string> read_plan(const Json& value) {
  try {
    Plan plan = read_record(value, plan_fields().reader);
    for (size_t i = 0; i < plan.files.size(); ++i) {
      PlannedFile& planned = plan.files[i];
      // A refusal written in the plan stands, whatever its selection now says.
      if (planned.refused) refuse(planned, i, *planned.refused);
      else if (auto fault = entry_fault(planned, i)) refuse(planned, i, "in the plan, " + *fault);
    }
    return plan;
  } catch (const ReadFault& fault) {
    return "not a plan: " + fault.message;
  }
}

bool is_earlier_plan(const Json& value) {
  if (!value.is_object() || !value.contains("tarnwick_plan")) return false;
  const Json& version = value.at("tarnwick_plan");
  // A version that is negative, a fraction or text does not count as an earlier plan, and neither
  // does the current version.
  return version.is_number_unsigned() && version.get<uint64_t>() < kPlanVersion;
}

void refuse_entries_outside_folders(Plan& plan) {
  std::vector<fs::path> folders;
  for (const auto& folder : plan.folders) {
    std::error_code ec;
    // canonical fails for a folder that does not exist. Such a folder is left out and so covers no
    // file.
    if (fs::path resolved = fs::canonical(folder, ec); !ec) folders.push_back(resolved);
  }
  auto outside = [&](const std::string& path) {
    std::error_code ec;
    // Both sides are resolved before they are compared, so links and ".." do not count as written:
    // with the folder /media/tv, the path /media/tv/../film/a.mkv becomes /media/film/a.mkv and
    // lies outside. weakly_canonical also accepts a path whose last parts do not exist. A path
    // that cannot be resolved counts as outside.
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec || std::none_of(folders.begin(), folders.end(),
                              [&](const fs::path& folder) { return lies_in(resolved, folder); });
  };
  for (size_t i = 0; i < plan.files.size(); ++i) {
    PlannedFile& planned = plan.files[i];
    if (planned.refused) continue;
    std::vector<std::string> paths = {planned.file.path};
    // Sidecar files are named by the plan too, so one of them lying outside refuses the whole
    // entry.
    for (const auto& track : planned.file.tracks)
      if (track.sidecar) paths.push_back(*track.sidecar);
    for (const auto& path : paths)
      if (outside(path)) {
        refuse(planned, i, "in the plan, " + path + " lies outside the folders it was planned for");
        break;
      }
  }
}

// Returns the first difference found. Entries before it have already been given their new stamp by
// then, so the plan may be partly updated when a fault comes back.
std::optional<std::string> changed_since_planned(Plan& plan) {
  for (auto& p : plan.files) {
    if (p.refused) continue;  // nothing is done to it
    auto stamp = platform::file_stamp(p.file.path);
    if (!stamp) return p.file.path + " is gone since the plan was made";
    if (stamp->size != p.size || stamp->modified_ns != p.modified_ns)
      return p.file.path + " changed since the plan was made";
    // The file carries on with the stamp just taken, which agrees with the planned size and time.
    p.file.stamp = stamp;
  }
  return std::nullopt;
}

}  // namespace tarnwick::cli
