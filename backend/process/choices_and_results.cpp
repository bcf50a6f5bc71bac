/*
 * Describes the records of the user's choices and of the processing results as field tables, and
 * writes them to JSON through those tables. Each table is a function-local static, built on first
 * use and returned by reference, so a table can pull in another one while it is being built, as
 * FileSelection does with TrackEdit. A to_json overload only pairs a record with its table; keys,
 * nesting and descriptions are changed in the table.
 */
#include "process/choices_and_results.hpp"

#include "probe/track_properties.hpp"

namespace tarnwick {

// A member for each row of the property table, in its order. The flags
// and the order left alone are left out, as the pages leave them.
const RecordFields<TrackEdit>& track_edit_fields() {
  using E = TrackEdit;
  static const RecordFields<E> fields{
      "TrackEdit", "One track's corrections, sent inside a FileSelection.", [] {
        // The two identifying members come first, as they have no row in the property table; the
        // loop then adds language_ietf, the roles, name and the other flags.
        std::vector<Member<E>> members{member("track_id", &E::track_id), member("track_uid", &E::track_uid)};
        for (const TrackProperty& property : track_properties()) {
          // The order of the tests matters: a text or language row has only edit_text, a role has
          // edit_flag, and what remains must have edit_flag_when_set. The description is put
          // together from the row, for example "The track a player starts with; left out or null
          // keeps it as stored."
          if (!property.is_flag()) members.push_back(member(property.edit_key, property.edit_text));
          else if (property.edit_flag) members.push_back(member(property.edit_key, property.edit_flag));
          else
            members.push_back(member_when_set(property.edit_key, property.edit_flag_when_set)
                                  .described(std::string(property.what_it_means) +
                                             "; left out or null keeps it as stored."));
        }
        return members;
      }()};
  return fields;
}

const RecordFields<FileSelection>& file_selection_fields() {
  using S = FileSelection;
  // track_edits carries its own table so its elements are written as nested records. track_order
  // is a member_when_set, which keeps "no order chosen" apart from a list of ids.
  static const RecordFields<S> fields{
      "FileSelection",
      "What the user chose for one identified file; `set_selections` takes one per file.",
      {member("probe_index", &S::probe_index), member("input_path", &S::input_path),
       member("episode_stem", &S::episode_stem), member("title", &S::title), member("title_staged", &S::title_staged),
       member("date", &S::date), member("selected_track_ids", &S::selected_track_ids),
       member("track_edits", &S::track_edits, track_edit_fields()),
       member_when_set("track_order", &S::track_order)
           .described("The kept tracks' ids in the order they go; left out or null keeps the file's.")}};
  return fields;
}

// Shared by the video, audio and subtitle lists of ProcessResult, so a member added here appears
// in all three.
const RecordFields<RetainedTrack>& retained_track_fields() {
  using R = RetainedTrack;
  static const RecordFields<R> fields{"RetainedTrack",
                                      "",
                                      {member("language", &R::language), member("language_ietf", &R::language_ietf),
                                       member("default_track", &R::default_track).described("As the output has it.")}};
  return fields;
}

const RecordFields<ProcessResult>& process_result_fields() {
  using R = ProcessResult;
  // The keys are what the pages read, so renaming one means changing the pages too. The status is
  // a plain string here; its page type names the known values but still admits others.
  static const RecordFields<R> fields{
      "ProcessResult",
      "",
      {member("episode_name", &R::episode_name), member("input_path", &R::input_path),
       member("input_size_mb", &R::input_size_mb), member("output_path", &R::output_path),
       member("output_size_mb", &R::output_size_mb),
       member("status", &R::status)
           .typed_for_pages("ProcessStatus | string")
           .described("Anything other than \"ok\" or \"warning\" is shown as an error."),
       member("retained_video", &R::retained_video, retained_track_fields()),
       member("retained_audio", &R::retained_audio, retained_track_fields()),
       member("retained_subs", &R::retained_subs, retained_track_fields()),
       member("note", &R::note).described("How a file that succeeded was done when that was not the plain way."),
       member("message", &R::message)
           .described("Why the file failed, or its warning: the text the errors or warnings list holds."),
       member("original", &R::original)
           .described("Where the original went when a new file took its place (\"moved to the Trash\", \"deleted\").")}};
  return fields;
}

const RecordFields<MessageLists>& message_lists_fields() {
  // Both lists use the same message table, so errors and warnings have the same shape.
  static const RecordFields<MessageLists> fields{"MessageLists",
                                                 "",
                                                 {member("errors", &MessageLists::errors, file_message_fields()),
                                                  member("warnings", &MessageLists::warnings, file_message_fields())}};
  return fields;
}

// These rely on the tables above, so a new struct member stays out of the JSON until its table
// names it.
Json to_json(const TrackEdit& edit) { return record_json(edit, track_edit_fields()); }
Json to_json(const FileSelection& selection) { return record_json(selection, file_selection_fields()); }
Json to_json(const ProcessResult& result) { return record_json(result, process_result_fields()); }
Json to_json(const MessageLists& lists) { return record_json(lists, message_lists_fields()); }

}  // namespace tarnwick
