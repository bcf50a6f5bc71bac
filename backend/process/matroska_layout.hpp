#pragma once
// Where a Matroska file's editable parts lie. mkvpropedit rewrites the
// segment's other top-level elements (seek head, info, tracks, tags, voids,
// cues...), grows the segment and may append at the end, but never touches
// a cluster, which holds the media data and nearly all the bytes.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "process/journal.hpp"

namespace tarnwick {

// Every byte range of the file outside the first segment's clusters, in
// file order, adjacent ranges merged. From a point where the layout cannot
// be followed (an element of unknown size, a damaged header) to the end of
// the file counts as outside. Fails when the file does not start with an
// EBML header and a segment.
std::variant<std::vector<ByteRange>, std::string> ranges_outside_clusters(const std::filesystem::path& file);

// The first `length` bytes of the first cluster, which no edit changes; an
// empty range when the ranges leave no cluster out.
ByteRange first_cluster_bytes(const std::vector<ByteRange>& outside, uint64_t length);

// The ids of the segment's top-level elements that stand in front of its
// first cluster, in file order: what a player reading the file as a stream
// sees before the media data.
std::variant<std::vector<uint32_t>, std::string> elements_before_video(const std::filesystem::path& file);

// The parts of the header (segment information, tracks, tags, chapters,
// attachments) that stood in front of the media data `before` and no longer
// do `after`, by name ("Tracks"); empty when the header stayed in front.
std::vector<std::string> header_parts_moved(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after);

// Why the file's seek heads cannot be trusted: an entry that points outside
// the segment or at an element of another id than the one it names. Every
// seek head in front of the media data is read, and every seek head they
// point to. None when all entries hold.
std::optional<std::string> seek_head_fault(const std::filesystem::path& file);

// Whether the file holds its whole first segment: the size the segment
// declares fits in the file. None for a segment of unknown size (written
// live, its size never filled in). Fails when the file is not Matroska.
std::variant<std::optional<bool>, std::string> segment_complete(const std::filesystem::path& file);

}  // namespace tarnwick
