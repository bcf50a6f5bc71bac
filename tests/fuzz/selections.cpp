// The selections a page stores: parsed as outside JSON, read as records,
// checked against an identified file, and turned into the tools' arguments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "process/edit_in_place.hpp"
#include "process/remux.hpp"
#include "process/selection.hpp"

namespace {

// Two identified files with a few tracks each.
const std::vector<tarnwick::ProbedFile>& identified() {
  static const std::vector<tarnwick::ProbedFile> files = [] {
    std::vector<tarnwick::ProbedFile> made(2);
    const char* types[] = {"video", "audio", "subtitles"};
    for (size_t f = 0; f < made.size(); ++f) {
      made[f].path = f == 0 ? "/m/a.mkv" : "/m/b.mp4";
      for (uint64_t id = 0; id < 3; ++id) {
        tarnwick::ProbedTrack track;
        track.id = id;
        track.uid = std::to_string(100 * (f + 1) + id);
        track.track_type = types[id];
        made[f].tracks.push_back(track);
      }
    }
    return made;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  auto parsed = parse_external_json(std::string_view(reinterpret_cast<const char*>(data), size));
  auto* json = std::get_if<Json>(&parsed);
  if (!json) return 0;
  auto read = read_selections(*json);
  auto* selections = std::get_if<std::vector<FileSelection>>(&read);
  if (!selections) return 0;
  if (check_selections(*selections, identified())) return 0;
  for (const auto& selection : *selections) {
    const ProbedFile& file = identified()[selection.probe_index];
    output_path(selection);
    if (!will_be_processed(selection, file)) continue;
    remux_arguments(selection, file, "/m/a.tarnwick-1-0.tmp.mkv", std::nullopt);
    edit_arguments(selection, std::nullopt);
  }
  return 0;
}
