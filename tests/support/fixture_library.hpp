#pragma once
// The small media library the probe tests read. Built on first use under the
// build folder and reused by later runs (and by tests running in parallel).
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The library folder; builds it when it is not there yet.
const std::filesystem::path& fixture_library();

// Its files relative to the folder, in the order a probe run stores them
// (folder, then file name, byte order); "broken.mkv", which is not media,
// is not among them.
std::vector<std::string> fixture_library_sorted_results();

}  // namespace testing_support
