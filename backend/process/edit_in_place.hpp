#pragma once
// Changing a Matroska file's title, tags and track properties where it lies
// with mkvpropedit, then giving it its new name.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/process_run.hpp"

namespace tarnwick {

// "track:=<uid>" when the edit knows the track's UID, else "track:<id + 1>"
// (track numbers count from 1).
std::string track_selector(const TrackEdit& edit);

// The mkvpropedit arguments: the file, the title and the tags file (they
// concern the whole file), then one "--edit" per track edit.
std::vector<std::string> edit_arguments(const FileSelection& selection,
                                        const std::optional<std::filesystem::path>& tags_file);

struct InPlaceOutcome {
  Outcome outcome;
  // The new header did not fit in front of the media data: the edit was
  // undone, the file is the original, and a remux will do the change.
  bool needs_remux = false;
  // The file's stamp once the edit, or its undoing, was done with it: what
  // the rename, or the remux that follows, may still act on.
  std::optional<platform::FileStamp> left_as = std::nullopt;
};

// Edits `job`'s file under a journal at `journal_path` and renames it to
// `output` when that differs. Whatever happens, the file is the original or
// the fully edited file, at the latest once the next start (or a later sweep
// of its folder) has rolled back the journal of an edit cut short.
InPlaceOutcome edit_in_place(const ProcessJob& job, const std::filesystem::path& output,
                             const std::filesystem::path& journal_path, const ToolPaths& tools,
                             const std::shared_ptr<ChildJob>& child_job, const EditOptions& options = {});

}  // namespace tarnwick
