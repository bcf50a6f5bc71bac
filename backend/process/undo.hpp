#pragma once
// Taking a recorded run back, file by file: a remux's original comes back
// from the Trash (the remuxed file goes there in its place), an in-place
// edit's overwritten bytes are written back, a rename is given back. A file
// is touched only while it is as the run left it. The undo is a run of its
// own, recorded, so that it can be undone in turn.
#include <optional>
#include <string>
#include <vector>

#include "probe/probed_files.hpp"
#include "process/run_record.hpp"

namespace tarnwick {

struct UndoProduct {
  std::vector<FileMessage> restored;  // where each file is now, and what was done
  std::vector<FileMessage> warnings;  // restored, but not all of it went as asked
  std::vector<FileMessage> refused;   // where each file is, and why it was left alone
  std::optional<std::string> run_id;  // the undo's own record
};

// Undoes `run`, its files in the reverse of their order (a run that renamed
// one file to a name another gave up is taken back in that order).
UndoProduct undo_run(const RunRecord& run);

// The files of `run` an undo would restore now: recorded as undoable and as
// the run left them.
size_t restorable_files(const RunRecord& run);

}  // namespace tarnwick
