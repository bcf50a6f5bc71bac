/*
 * Checks three parts of processing that do not touch the disk here: the journal's byte form, the
 * names of files left beside media, and the comparison of an output with what was expected. A
 * journal must decode to the value that was encoded or to nothing at all. Leftover names yield the
 * process id and the kind of file, and the output check yields a text saying what differs, or
 * nothing.
 */
#include <gtest/gtest.h>

#include "process/journal.hpp"
#include "core/sweep.hpp"
#include "process/verify.hpp"

using namespace tarnwick;

namespace {

// The second piece of data is 100 NUL bytes, so an encoding that ended text at a NUL would not
// read back equal.
Journal sample_journal() {
  return Journal{"a.mkv", {7, 42, 1000}, {500, "media"}, {{0, std::string("\x1a\x45\xdf\xa3", 4)}, {900, std::string(100, '\0')}}};
}

}  // namespace

TEST(Journal, ReadsBackOnlyWhatWasWrittenWhole) {
  const Journal journal = sample_journal();
  const std::string bytes = encode_journal(journal);
  EXPECT_EQ(decode_journal(bytes), journal);
  // A journal cut short at any length, as after a crash while writing it,
  // or damaged in any byte, is never taken for one.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_EQ(decode_journal(bytes.substr(0, length)), std::nullopt) << length;
  // Flips the lowest bit of one byte at a time, starting from a fresh copy, so no byte of the
  // encoding can change unnoticed, whether length, number or content.
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] ^= 0x01;
    EXPECT_EQ(decode_journal(damaged), std::nullopt) << at;
  }
  // Bytes after the end are refused too, not ignored.
  EXPECT_EQ(decode_journal(bytes + "x"), std::nullopt);
}

TEST(Journal, LeftoverNamesBesideMediaFiles) {
  using Kind = FolderLeftover::Kind;
  // A row without a pid is a name that must not be recognised; its kind is there to fill the row
  // and is not compared. Both numbers after "tarnwick-" are required, and the ending must match
  // exactly, so "journal.tmp" is no journal.
  struct Case {
    const char* name;
    std::optional<uint32_t> pid;
    Kind kind;
  };
  for (auto [name, pid, kind] : std::initializer_list<Case>{
           {"a.tarnwick-42-0.tmp.mkv", 42u, Kind::remux_output},
           {"a.tarnwick-42-0.journal", 42u, Kind::journal},
           {"a.b.tarnwick-7-13.journal", 7u, Kind::journal},
           {"a.tarnwick-42.journal", std::nullopt, Kind::journal},
           {"a.tarnwick-x-1.journal", std::nullopt, Kind::journal},
           {"a.tarnwick-42-1.journal.tmp", std::nullopt, Kind::journal},
           {"a.journal", std::nullopt, Kind::journal}}) {
    auto found = folder_leftover(name);
    // Stops the test on a mismatch, because the code below reads *pid whenever something was
    // found.
    ASSERT_EQ(found.has_value(), pid.has_value()) << name;
    if (found) {
      EXPECT_EQ(found->pid, *pid) << name;
      EXPECT_EQ(found->kind, kind) << name;
    }
  }
  // The narrower function answers for remux outputs alone, so a journal's name gives it nothing.
  EXPECT_EQ(remux_leftover_pid("a.tarnwick-42-0.journal"), std::nullopt);
}

TEST(OutputCheck, ComparesTracksInOrderAndTheDuration) {
  // Builds an identification with the given tracks, their ids counted from 0 in list order.
  auto output = [](std::vector<std::pair<std::string, uint64_t>> tracks, std::optional<uint64_t> duration) {
    MkvOutput found;
    found.container.properties.duration = duration;
    for (auto& [type, uid] : tracks) {
      MkvTrack track;
      track.id = found.tracks.size();
      track.type = type;
      track.properties.uid = uid;
      found.tracks.push_back(track);
    }
    return found;
  };
  // Durations are in nanoseconds, so this is 60 seconds.
  const uint64_t minute = 60'000'000'000;
  // An edit must keep the uids and the length. The remux below has true as its last value and uids
  // of 0: there other uids are accepted and an earlier end too, but not a longer output.
  ExpectedContent edit{{{"video", 11}, {"audio", 12}, {"subtitles", 13}}, minute, false};
  ExpectedContent remux{{{"video", 0}, {"audio", 0}}, minute, true};
  struct Case {
    const char* what;
    const ExpectedContent& expected;
    MkvOutput found;
    std::optional<std::string> mismatch;
  };
  // 0.4 seconds more still counts as the same duration, while half a minute less does not. Tracks
  // are numbered from 0 in the messages, so "track 1" is the second.
  const Case cases[] = {
      {"the same", edit, output({{"video", 11}, {"audio", 12}, {"subtitles", 13}}, minute + 400'000'000), {}},
      {"a track less", edit, output({{"video", 11}, {"audio", 12}}, minute), "expected 3 tracks, found 2"},
      {"reordered", edit, output({{"video", 11}, {"subtitles", 13}, {"audio", 12}}, minute),
       "track 1 is subtitles, expected audio"},
      {"another track", edit, output({{"video", 11}, {"audio", 99}, {"subtitles", 13}}, minute),
       "track 1 is not the original track"},
      {"shorter", edit, output({{"video", 11}, {"audio", 12}, {"subtitles", 13}}, minute / 2),
       "duration 30.000 s, expected 60.000 s"},
      {"no duration", edit, output({{"video", 11}, {"audio", 12}, {"subtitles", 13}}, std::nullopt),
       "no duration, expected 60.000 s"},
      {"remux: new uids, ends earlier", remux, output({{"video", 5}, {"audio", 6}}, minute / 2), {}},
      {"remux: longer", remux, output({{"video", 5}, {"audio", 6}}, 2 * minute),
       "duration 120.000 s, expected 60.000 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_mismatch(c.found, c.expected), c.mismatch) << c.what;
}
