// Reading mkvmerge's identification document, and turning it into the
// probe's records.
#include <gtest/gtest.h>

#include "probe/identification.hpp"
#include "probe/probe_run.hpp"

using namespace tarnwick;

namespace {

// Gives "read" when the document is accepted, so a faulty document that slips through shows up as
// a plain mismatch of texts.
std::string fault_of(const std::string& document) {
  auto read = read_identification(document);
  if (auto* fault = std::get_if<std::string>(&read)) return *fault;
  return "read";
}

// A fault is recorded as a failure without stopping the test, and an empty record is returned in
// its place.
MkvOutput read_ok(const std::string& document) {
  auto read = read_identification(document);
  if (auto* fault = std::get_if<std::string>(&read)) ADD_FAILURE() << *fault;
  return std::get_if<MkvOutput>(&read) ? std::get<MkvOutput>(read) : MkvOutput{};
}

// A fixed beginning that makes the expected columns easy to work out: a column on the first line
// is 31 plus the position in the text that follows.
const std::string kContainer = R"({"container":{"properties":{}},)";  // 31 characters

}  // namespace

TEST(Identification, ReadsTheListedKeysAndSkipsTheRest) {
  // The keys come in no fixed order and many are unknown, some deeply nested; these must be
  // skipped without disturbing what follows. The uid is the largest 64-bit number, which would
  // lose digits if it passed through a double. tag_bps stays text, plus sign included.
  MkvOutput out = read_ok(R"J({"attachments":[],"container":{"properties":{"title":"T","duration":2500000000,
    "segment_uid":"e5"},"recognized":true,"type":"Matroska"},"errors":[],
    "tracks":[{"codec":"SubRip/SRT","id":3,"properties":{"uid":18446744073709551615,"language":"eng",
      "language_ietf":"en","track_name":"English (SDH)","flag_hearing_impaired":true,"flag_text_descriptions":true,
      "flag_commentary":true,"forced_track":true,"tag_bps":"+9000","number":4,"deep":{"a":[1,{"b":null}]}},
      "type":"subtitles"},
      {"id":0,"type":"video","properties":{},"codec":null}],
    "warnings":[{"x":[[[]]]}]})J");
  EXPECT_EQ(out.container.properties.title, "T");
  EXPECT_EQ(out.container.properties.duration, 2500000000u);
  EXPECT_EQ(out.container.type, "Matroska");
  ASSERT_EQ(out.tracks.size(), 2u);
  const MkvTrack& sub = out.tracks[0];
  EXPECT_EQ(sub.id, 3u);
  EXPECT_EQ(sub.type, "subtitles");
  EXPECT_EQ(sub.codec, "SubRip/SRT");
  EXPECT_EQ(sub.properties.uid, 18446744073709551615ull);
  EXPECT_EQ(sub.properties.language, "eng");
  EXPECT_EQ(sub.properties.language_ietf, "en");
  EXPECT_EQ(sub.properties.track_name, "English (SDH)");
  EXPECT_TRUE(sub.properties.flag_hearing_impaired && sub.properties.flag_text_descriptions &&
              sub.properties.flag_commentary && sub.properties.forced_track);
  EXPECT_EQ(sub.properties.tag_bps, "+9000");
  // The second track has empty properties: a missing uid reads as 0 and a missing language as an
  // empty string, while the optional members stay unset.
  const MkvTrack& video = out.tracks[1];
  EXPECT_EQ(video.codec, std::nullopt);
  EXPECT_EQ(video.properties.uid, 0u);
  EXPECT_EQ(video.properties.language, "");
  EXPECT_EQ(video.properties.language_ietf, std::nullopt);
  EXPECT_EQ(video.properties.track_name, std::nullopt);
  EXPECT_FALSE(video.properties.flag_hearing_impaired || video.properties.forced_track);

  // Null in an optional member reads the same as a missing one. That does not hold for language,
  // which must be a string when present; the fault cases below cover that.
  MkvOutput nulls = read_ok(R"({"container":{"properties":{"title":null,"duration":null},"type":null},
    "tracks":[{"id":1,"type":"audio","properties":{"language_ietf":null,"track_name":null,"tag_bps":null}}]})");
  EXPECT_EQ(nulls.container.type, std::nullopt);
  EXPECT_EQ(nulls.container.properties.duration, std::nullopt);
  EXPECT_EQ(nulls.tracks[0].properties.language_ietf, std::nullopt);
}

TEST(Identification, FaultsNameTheFaultAndWhereItWasFound) {
  struct Case {
    std::string document;
    std::string fault;
  };
  // A missing field is reported at the closing brace of its object: the track without an id ends
  // 42 characters after kContainer, so column 73. A duplicate is reported at the closing quote of
  // the second key, a wrong scalar at its last character, and a wrong map or sequence just before
  // its opening bracket, which is why a document that is "[]" gives column 0. For input that ends
  // too soon, the column is the number of characters read on the last line. An unexpected
  // character is reported at its own place.
  const std::vector<Case> cases = {
      {R"({"container":{"properties":{}}})", "missing field `tracks` at line 1 column 31"},
      {R"({"tracks":[],"container":{}})", "missing field `properties` at line 1 column 27"},
      {kContainer + R"("tracks":[{"type":"audio","properties":{}}]})", "missing field `id` at line 1 column 73"},
      {kContainer + R"("tracks":[{"id":1,"properties":{}}]})", "missing field `type` at line 1 column 65"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio"}]})", "missing field `properties` at line 1 column 64"},
      {"{\n  \"container\": {\n    \"properties\": {}\n  }\n}", "missing field `tracks` at line 5 column 1"},
      {R"({"container":{"properties":{}},"container":{"properties":{}},"tracks":[]})",
       "duplicate field `container` at line 1 column 42"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio","properties":{"uid":1,"uid":2}}]})",
       "duplicate field `uid` at line 1 column 91"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio","properties":{"language":null}}]})",
       "invalid type: null, expected a string at line 1 column 93"},
      {kContainer + R"("tracks":[{"id":-1,"type":"audio","properties":{}}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 49"},
      {kContainer + R"("tracks":[{"id":1.5,"type":"audio","properties":{}}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 50"},
      {kContainer + R"("tracks":[{"id":1e3,"type":"audio","properties":{}}]})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 50"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio","properties":{"forced_track":"yes"}}]})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 98"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio","properties":{"uid":null}}]})",
       "invalid type: null, expected u64 at line 1 column 88"},
      {kContainer + R"("tracks":[{"id":1,"type":"audio","properties":{"tag_bps":9000}}]})",
       "invalid type: integer `9000`, expected a string at line 1 column 92"},
      {R"({"container":{"properties":{"duration":"5"}},"tracks":[]})",
       "invalid type: string \"5\", expected u64 at line 1 column 42"},
      {kContainer + R"("tracks":{}})", "invalid type: map, expected a sequence at line 1 column 40"},
      {kContainer + R"("tracks":[7]})", "invalid type: integer `7`, expected struct MkvTrack at line 1 column 42"},
      {R"({"container":[],"tracks":[]})", "invalid type: sequence, expected struct MkvContainer at line 1 column 13"},
      {R"([])", "invalid type: sequence, expected struct MkvOutput at line 1 column 0"},
      {R"("text")", "invalid type: string \"text\", expected struct MkvOutput at line 1 column 6"},
      {kContainer + R"("tracks":[]} x)", "trailing characters at line 1 column 45"},
      {kContainer + R"("tracks":[]}{})", "trailing characters at line 1 column 44"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"container":)", "EOF while parsing a value at line 1 column 13"},
      {kContainer + R"("tracks":[])", "EOF while parsing an object at line 1 column 42"},
      {kContainer + R"("tracks":[{"id":1)", "EOF while parsing an object at line 1 column 48"},
      {kContainer + R"("tracks":[{"id":1,"type":"a","properties":{}}, )", "EOF while parsing a value at line 1 column 78"},
      {R"({"container":{"properties":{"title":"ab)", "EOF while parsing a string at line 1 column 39"},
      {"Error: the file could not be opened.", "expected value at line 1 column 1"},
      {R"({"container": x})", "expected value at line 1 column 15"},
      {R"({"container" {}})", "expected `:` at line 1 column 14"},
      {R"({"extra":[{"a":1 "b":2}]})", "expected `,` or `}` at line 1 column 18"},
      {R"({"extra":[1 2]})", "expected `,` or `]` at line 1 column 13"},
      {R"({"extra":1,})", "trailing comma at line 1 column 12"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.document), c.fault) << c.document;
}

TEST(Identification, NestingIsLimitedTo128Levels) {
  auto nested = [](size_t levels) {
    return R"({"extra":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // This document is still refused, because it has no container or tracks, so the check only asks
  // that the reason is not the depth.
  EXPECT_EQ(fault_of(nested(127)).find("recursion"), std::string::npos);  // 128 levels with the document
  // The opening text takes 9 characters and the document itself is one level, so the 128th
  // bracket, at column 9 + 128 = 137, is the first that goes too deep.
  EXPECT_EQ(fault_of(nested(128)), "recursion limit exceeded at line 1 column 137");
  // The same column as before shows that reading stops at the limit and does not go on through the
  // remaining brackets, where a recursive reader could run out of stack.
  EXPECT_EQ(fault_of(nested(100'000)), "recursion limit exceeded at line 1 column 137");
}

TEST(ProbedFileRecord, TagsDecideTitleDatesAndEditability) {
  MkvOutput matroska = read_ok(R"({"container":{"properties":{"title":"Seg","duration":5},"type":"Matroska"},
    "tracks":[{"id":0,"type":"video","properties":{"uid":11}}]})");
  MkvOutput mp4 = read_ok(R"({"container":{"properties":{}},"tracks":[]})");
  // Wrapped in an optional so that the cases can tell tags that were read and found empty from
  // tags that were not read at all.
  auto tags_of = [](std::vector<DeliveredTag> tags) { return std::optional<TagsRead>(TagsRead{std::move(tags), {}}); };
  struct Case {
    const char* what;
    // Refers to one of the two documents above, which outlive the table.
    const MkvOutput& identification;
    std::optional<TagsRead> tags;
    std::optional<std::string> title, released, recorded;
    bool editable, fragmented;
  };
  // A tag without a type counts as global just like type 50, and the first such tag supplies title
  // and dates; of two titles in it the first wins, so "A" and not "A2". Another tag that holds a
  // title or a date makes the tags fragmented, whatever its type, while an ARTIST does not.
  // Matroska tags that are present but include no global one, as with type 70 alone, make the file
  // not editable, whereas no tags at all, or unread ones, leave it editable. A file that is not
  // Matroska still gets its title.
  const std::vector<Case> cases = {
      {"global tag, then a tag of type 30 with a title", matroska,
       tags_of({{std::nullopt, {{"DATE_RELEASED", "2020"}, {"TITLE", "A"}, {"TITLE", "A2"}, {"DATE_RECORDED", "2019"}}},
                {30, {{"TITLE", "B"}}}}),
       "A", "2020", "2019", true, true},
      {"a later global tag is not the global tag, but fragments it", matroska,
       tags_of({{50, {{"TITLE", "A"}}}, {std::nullopt, {{"DATE_RECORDED", "x"}}}}), "A", std::nullopt, std::nullopt,
       true, true},
      {"other names do not fragment", matroska, tags_of({{50, {}}, {70, {{"ARTIST", "x"}}}}), std::nullopt,
       std::nullopt, std::nullopt, true, false},
      {"only a collection tag", matroska, tags_of({{70, {{"TITLE", "A"}}}}), std::nullopt, std::nullopt, std::nullopt,
       false, false},
      {"no tags", matroska, tags_of({}), std::nullopt, std::nullopt, std::nullopt, true, false},
      {"tags not read", matroska, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false},
      {"not Matroska", mp4, tags_of({{std::nullopt, {{"TITLE", "A"}}}}), "A", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    ProbedFile file = build_probed_file("/media/The.Show.S1E2.mkv", c.identification, c.tags, 1.5);
    EXPECT_EQ(file.title_tag, c.title) << c.what;
    EXPECT_EQ(file.date_released, c.released) << c.what;
    EXPECT_EQ(file.date_recorded, c.recorded) << c.what;
    EXPECT_EQ(file.metadata_editable, c.editable) << c.what;
    EXPECT_EQ(file.tags_fragmented, c.fragmented) << c.what;
  }
  // Without tags the title from the container goes to segment_title alone, and title_tag stays
  // null. The episode name is made from the file name, with S1E2 padded to S01E02.
  ProbedFile file = build_probed_file("/media/The.Show.S1E2.mkv", matroska, std::nullopt, 1.5);
  JsonText text;
  write_json(text, file);
  // Compares the exact text, so the order of the members is fixed as well, and unset optional
  // members must appear as null. The uid is sent as a string, and the missing language has become
  // "und".
  EXPECT_EQ(text.text(),
            R"({"path":"/media/The.Show.S1E2.mkv","episode_name":"S01E02","file_size_mb":1.5,"duration_ns":5,)"
            R"("tracks":[{"id":0,"uid":"11","track_type":"video","language":"und","language_ietf":null,)"
            R"("language_ietf_stored":null,"codec":"","name":null,"hearing_impaired":false,)"
            R"("hearing_impaired_stored":false,"audio_description":false,"audio_description_stored":false,)"
            R"("commentary":false,"commentary_stored":false,"forced":false,"forced_stored":false,"default_track":false,)"
            R"("original":false,"visual_impaired":false,"bitrate_bps":null,"sidecar":null,"sidecar_charset":null}],)"
            R"("title_tag":null,"segment_title":"Seg","date_released":null,"date_recorded":null,)"
            R"("metadata_editable":true,"tags_fragmented":false,"warnings":[],"hard_links":1})");
}

TEST(ProbeRun, ProgressIsWorkedOutInThirtyTwoBitFloats) {
  auto pcts = [](uint64_t total) {
    std::string out;
    for (uint64_t done = 1; done <= total; ++done) out += to_json(file_done_event(done, total))["pct"].dump() + " ";
    return out;
  };
  // The digits are the shortest that read back as the same 32-bit float; in double precision a
  // third would print as a long row of threes. Whole numbers keep their ".0", and the last file
  // reaches 100.0, unlike the overall percentage of a remux, which stops below it.
  EXPECT_EQ(pcts(3), "33.333336 66.66667 100.0 ");
  EXPECT_EQ(pcts(7), "14.285715 28.57143 42.857143 57.14286 71.42857 85.71429 100.0 ");
  EXPECT_EQ(to_json(file_done_event(1, 3)).dump(), R"({"type":"file_done","done":1,"total":3,"pct":33.333336})");
}

TEST(ProbeRun, ResultsSortByFolderThenNameInByteOrder) {
  std::vector<ProbedFile> results;
  for (const char* path : {"/v/b.mkv", "/v/A.mkv", "/v/x/1.mkv", "/v/Ep10.mkv", "/v/Ep2.mkv", "/v/A.mkv", "/u/z.mkv",
                           "/v/é.mkv", "/v/x.mkv", "top.mkv"}) {
    ProbedFile file;
    file.path = path;
    file.episode_name = std::to_string(results.size());  // probe order, to see stability
    results.push_back(file);
  }
  // Equal paths have to keep the order in which they were probed, so the sort must be stable: the
  // two entries for A.mkv stay as #1 and then #5.
  sort_probe_results(results);
  std::string order;
  for (const auto& file : results) order += file.path + "#" + file.episode_name + " ";
  // The file without a folder comes first, then /u, /v and /v/x. Within /v the names go by byte
  // value: capitals before small letters, Ep10 before Ep2 because "1" is less than "2", and the
  // accented name last because its first byte is C3. Folders are compared before names, so that
  // name still comes ahead of everything in /v/x.
  EXPECT_EQ(order,
            "top.mkv#9 /u/z.mkv#6 /v/A.mkv#1 /v/A.mkv#5 /v/Ep10.mkv#3 /v/Ep2.mkv#4 /v/b.mkv#0 /v/x.mkv#8 "
            "/v/\xC3\xA9.mkv#7 /v/x/1.mkv#2 ");
}
