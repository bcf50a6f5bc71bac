#pragma once
// Whether a video file that may still be being written holds all its parts,
// judged by its own structure: what a watcher asks before it takes a file.
#include <filesystem>
#include <string>

namespace tarnwick {

struct Completeness {
  enum class Kind {
    complete,
    incomplete,  // a part is missing yet; `reason` says which
    undecided,   // its structure cannot tell (a live-written Matroska segment, another format)
  };
  Kind kind = Kind::undecided;
  std::string reason;
};

// Matroska: the segment's declared size lies within the file (undecided
// when the size is unknown). MP4: the top-level boxes cover the file exactly
// and a "moov" box is among them. Anything else: undecided.
Completeness file_completeness(const std::filesystem::path& file);

}  // namespace tarnwick
