#pragma once
// The user's choices per file, and what processing made of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "probe/probed_files.hpp"

namespace tarnwick {

struct FileSelection {
  uint64_t probe_index = 0;
  std::string input_path;
  std::optional<std::string> episode_stem;
  std::string title;
  bool title_staged = false;
  std::optional<std::string> date;
  std::vector<uint64_t> selected_track_ids;
  std::vector<TrackEdit> track_edits;
  // The kept tracks in the order they go; none keeps the file's order.
  std::optional<std::vector<uint64_t>> track_order;
};

struct RetainedTrack {
  std::string language;
  std::optional<std::string> language_ietf;
  bool default_track = false;  // as the output has it
};

struct ProcessResult {
  std::string episode_name;
  std::string input_path;
  double input_size_mb = 0;
  std::string output_path;
  std::optional<double> output_size_mb;
  std::string status;  // "ok", "warning" or "error"
  std::vector<RetainedTrack> retained_video;
  std::vector<RetainedTrack> retained_audio;
  std::vector<RetainedTrack> retained_subs;
  // How a file that succeeded was done when that was not the plain way
  // ("remuxed: the new header did not fit before the video data").
  std::optional<std::string> note;
  // Why a file failed or what went wrong beside the work, as the errors and
  // warnings list it; none for "ok".
  std::optional<std::string> message;
  // Where the original went when a new file took its place ("moved to the
  // Trash", "deleted"); none when the file itself was edited or renamed.
  std::optional<std::string> original;
};

struct MessageLists {
  std::vector<FileMessage> errors;
  std::vector<FileMessage> warnings;
};

// The records' tables: their JSON writer, reader and page types follow them.
const RecordFields<TrackEdit>& track_edit_fields();
const RecordFields<FileSelection>& file_selection_fields();
const RecordFields<RetainedTrack>& retained_track_fields();
const RecordFields<ProcessResult>& process_result_fields();
const RecordFields<MessageLists>& message_lists_fields();

Json to_json(const TrackEdit& edit);
Json to_json(const FileSelection& selection);
Json to_json(const ProcessResult& result);
Json to_json(const MessageLists& lists);

}  // namespace tarnwick
