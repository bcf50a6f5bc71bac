#pragma once
// Renaming a media file from the Stream Selector, and the VLC preview.
#include <string>
#include <variant>

#include "core/json.hpp"

namespace tarnwick {

struct RenameResult {
  std::string path;
  std::string episode_name;
};
struct CommandFailure {
  std::string message;
};

// Renames within the file's folder, keeping its extension ("mkv" when it has
// none). Never replaces an existing file, and refuses a stem that would
// leave the folder. The name the file already has is no change and succeeds.
std::variant<RenameResult, CommandFailure> rename_file(const std::string& old_path,
                                                       const std::string& new_stem);

bool check_vlc();

// Opens the file in VLC with the audio or subtitle track at `vlc_index`.
std::variant<std::monostate, CommandFailure> preview_track(const std::string& input_path,
                                                           const std::string& track_type,
                                                           int32_t vlc_index);

}  // namespace tarnwick
