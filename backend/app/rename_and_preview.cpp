/*
 * Renames one media file inside its folder and launches VLC on a file, giving failures back as
 * values that carry a message. A rename checks the old path, then the new stem, and only then
 * touches the disk; the rename call itself refuses to replace a file, and the folder is looked at
 * again afterwards just to word the error. The preview builds a command line and does not wait for
 * the player.
 */
#include "app/rename_and_preview.hpp"

#include <cerrno>
#include <optional>

#include "core/file_names.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Why `stem` cannot name a file, in words a user can act on; none when it can.
std::optional<std::string> stem_fault(const std::string& stem) {
  // The two specific faults come first, so the general EINVAL text is left for what they do not
  // explain.
  if (has_control_character(stem)) return "the name holds a control character";
  auto separator = stem.find_first_of(platform::path_separators());
  if (separator != std::string::npos) return std::string("a file name cannot contain ") + stem[separator];
  if (!is_plain_file_name(stem)) return platform::error_text(EINVAL);
  return std::nullopt;
}

// Asks about the link itself, so a dangling symbolic link counts as something in the way.
bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::variant<RenameResult, CommandFailure> rename_file(const std::string& old_path,
                                                       const std::string& new_stem) {
  fs::path old_file(old_path);
  fs::path folder = old_file.parent_path();
  if (old_file.empty() || !old_file.has_filename()) return CommandFailure{"file has no parent directory"};
  std::string extension = extension_of(old_file).value_or("mkv");
  if (auto fault = stem_fault(new_stem)) return CommandFailure{"rename failed: " + *fault};
  // "/tv/a.mp4" with the stem "S01E02" gives "/tv/S01E02.mp4".
  fs::path new_file = folder / (new_stem + "." + extension);
  RenameResult renamed{path_text(new_file), episode_name_from_stem(new_stem)};
  // The name it already has: nothing to rename, as long as the file is there.
  if (same_path(new_file, old_file)) {
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(old_file, missing)))
      return CommandFailure{"rename failed: " + missing.message()};
    return renamed;
  }
  if (auto error = platform::rename_no_replace(old_file, new_file)) {
    // never onto another file; which one is in the way, named
    if (something_at(new_file) && something_at(old_file))
      return CommandFailure{"rename failed: \"" + path_text(new_file.filename()) + "\" already exists"};
    // Also reached when the old file itself is missing, even if the new name is taken: the
    // system's error then tells more.
    return CommandFailure{"rename failed: " + *error};
  }
  return renamed;
}

bool check_vlc() {
  std::error_code ec;
  return fs::exists(platform::vlc_path(), ec);
}

std::variant<std::monostate, CommandFailure> preview_track(const std::string& input_path,
                                                           const std::string& track_type,
                                                           int32_t vlc_index) {
  platform::ToolCommand command{platform::vlc_path(), {input_path}};
  // Any other type adds no option, and VLC picks the tracks itself.
  if (track_type == "subtitles")
    command.args.push_back("--sub-track=" + std::to_string(vlc_index));
  else if (track_type == "audio")
    command.args.push_back("--audio-track=" + std::to_string(vlc_index));
  if (auto error = platform::spawn_detached(command))
    return CommandFailure{"VLC launch failed: " + *error};
  return std::monostate{};
}

}  // namespace tarnwick
