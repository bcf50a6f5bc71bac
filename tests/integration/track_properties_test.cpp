// The property table against the real tools: what mkvmerge writes with a
// row's option and mkvpropedit with its property reads back through the
// row's key of the identification.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "probe/identification.hpp"
#include "probe/track_properties.hpp"
#include "support/files.hpp"
#include "support/media.hpp"

using namespace testing_support;
using namespace tarnwick;

namespace {

// The value each kind of row is given first, then second.
std::string value_for(const TrackProperty& property, bool first) {
  // The two values of a kind differ, so the second round of checks cannot pass on what the first
  // round left in the file.
  switch (property.kind) {
    case TrackProperty::Kind::flag: return first ? "1" : "0";
    case TrackProperty::Kind::language: return first ? "fr-CA" : "de";
    case TrackProperty::Kind::text: return first ? "Named" : "Renamed";
  }
  return "";
}

// Index 1 is the audio track, since the video track comes first. std::get and at() both throw if
// the tool's output was not read as a file with at least two tracks.
MkvTrackProps audio_properties(const fs::path& file) {
  auto read =
      read_identification(run_checked({"mkvmerge", "--identify", "--identification-format", "json", file.string()}));
  return std::get<MkvOutput>(read).tracks.at(1).properties;
}

// A row names its field by a pointer to member. A flag is compared with the bool itself, as "1"
// and "0" exist only on the command line.
void expect_read_back(const MkvTrackProps& found, bool first) {
  for (const auto& property : track_properties()) {
    SCOPED_TRACE(std::string(property.name));
    if (property.is_flag())
      EXPECT_EQ(found.*property.identified_flag, first);
    else
      EXPECT_EQ(found.*property.identified_text, value_for(property, first));
  }
}

}  // namespace

TEST(TrackProperties, EachRowIsWrittenByBothToolsAndReadBackByItsKey) {
  TempDir folder;
  const fs::path base = folder / "base.mkv", file = folder / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(base, layout);

  std::vector<std::string> remux = {"mkvmerge", "--quiet", "-o", file.string()};
  // mkvmerge counts tracks from 0, so "1:" is the audio track. Its options apply to the input
  // named after them, so the base file has to go last.
  for (const auto& property : track_properties())
    remux.insert(remux.end(), {std::string(property.mkvmerge_option), "1:" + value_for(property, true)});
  remux.push_back(base.string());
  run_checked(remux);
  expect_read_back(audio_properties(file), true);

  // mkvpropedit counts from 1, so track:2 is the track mkvmerge calls 1.
  std::vector<std::string> edit = {"mkvpropedit", "--quiet", file.string(), "--edit", "track:2"};
  for (const auto& property : track_properties())
    edit.insert(edit.end(), {"--set", std::string(property.mkvpropedit_property) + "=" + value_for(property, false)});
  run_checked(edit);
  expect_read_back(audio_properties(file), false);
}
