#pragma once
// Where a Matroska file's editable parts lie. mkvpropedit rewrites the
// segment's other top-level elements (seek head, info, tracks, tags, voids,
// cues...), grows the segment and may append at the end, but never touches
// a cluster, which holds the media data and nearly all the bytes.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/journal.hpp"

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

}  // namespace tarnwick
