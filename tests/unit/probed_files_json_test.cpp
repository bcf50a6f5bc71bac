// The records' JSON text: exactly what a tree of the same values gives, for
// every kind of text and number a record can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "probe/probed_files.hpp"

using namespace tarnwick;

namespace {

ProbedFile record_with(const std::string& text, double size_mb) {
  ProbedTrack track;
  track.id = std::numeric_limits<uint64_t>::max();
  track.uid = text;
  track.track_type = "subtitles";
  track.language = text;
  track.language_ietf = text;
  track.codec = text;
  track.name = text;
  track.forced = true;
  track.bitrate_bps = 0;
  ProbedTrack plain;  // every optional absent
  ProbedFile file;
  file.path = "/media/" + text + ".mkv";
  file.episode_name = text;
  file.file_size_mb = size_mb;
  file.duration_ns = 1;
  file.tracks = {track, plain};
  file.title_tag = text;
  file.segment_title = text;
  file.date_released = text;
  file.metadata_editable = true;
  return file;
}

}  // namespace

TEST(RecordsJson, TextIsWhatTheTreeGivesAndReadsBack) {
  const std::string all_controls = [] {
    std::string text;
    for (char c = 1; c < 0x20; ++c) text += c;
    return text;
  }();
  struct Case {
    const char* what;
    std::string text;
    double size_mb;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0.0},
      {"quotes and backslashes", R"(say "hi" \ C:\path\)", 1.5},
      {"short escapes", "\b\f\n\r\t", 1234.0},
      {"every other control character", all_controls, 0.1},
      {"a NUL inside", std::string("a\0b", 3), 1.0 / 3},
      {"DEL, slash and markup stay", "\x7f/</script>", 1e300},
      {"two, three and four byte UTF-8", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac", 5e-324},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", -0.0},
      {"not a number", "x", std::nan("")},
      {"infinite", "x", std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    ProbedFile file = record_with(c.text, c.size_mb);
    JsonText out;
    write_json(out, file);
    const std::string& text = out.text();
    Json tree = Json::parse(text);
    EXPECT_EQ(tree.dump(), text) << c.what;
    auto read = read_probed_file(tree);
    if (std::isfinite(c.size_mb)) {  // a tree writes the others as null, which is no size
      ASSERT_TRUE(std::holds_alternative<ProbedFile>(read)) << c.what << ": " << std::get<std::string>(read);
      const ProbedFile& back = std::get<ProbedFile>(read);
      EXPECT_EQ(back.path, file.path) << c.what;
      EXPECT_EQ(back.tracks.at(0).name, c.text) << c.what;
      EXPECT_EQ(back.file_size_mb, c.size_mb) << c.what;
      EXPECT_EQ(back.tracks.at(0).id, file.tracks[0].id) << c.what;
      EXPECT_EQ(back.tracks.at(1).name, std::nullopt) << c.what;
    }
  }
}

TEST(RecordsJson, AListIsAnArrayOfTheRecordsAndTextThatIsNotUtf8IsRefused) {
  EXPECT_EQ(probed_files_json({}), "[]");
  std::vector<ProbedFile> files = {record_with("a", 1), record_with("b", 2)};
  std::string text = probed_files_json(files);
  Json tree = Json::parse(text);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.dump(), text);
  EXPECT_EQ(tree[1].dump(), to_json(files[1]).dump());

  JsonText out;
  EXPECT_THROW(write_json(out, record_with("\xff", 1)), std::invalid_argument);
}

// A record's JSON form with its flags as rows write them: 1 and 0.
Json flags_as_numbers(Json value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_structured())
    for (auto& item : value) item = flags_as_numbers(item);
  return value;
}

// Each row named by the keys it comes with gives the record's own JSON form back.
TEST(RecordsJson, RowsNamedByTheirKeysAreTheRecords) {
  Json empty = Json::parse(probed_files_rows_json({}));
  EXPECT_EQ(empty.dump(), R"({"file_keys":[],"track_keys":[],"files":[],"total":0})");

  std::vector<ProbedFile> files = {record_with("a\"<", 1), record_with("b", 2)};
  files[1].tracks.clear();
  Json rows = Json::parse(probed_files_rows_json(files));
  const Json& file_keys = rows["file_keys"];
  const Json& track_keys = rows["track_keys"];
  ASSERT_EQ(rows["files"].size(), files.size());
  for (size_t index = 0; index < files.size(); ++index) {
    const Json& row = rows["files"][index];
    ASSERT_EQ(row.size(), file_keys.size());
    Json named = Json::object();
    for (size_t at = 0; at < row.size(); ++at) named[file_keys[at].get<std::string>()] = row[at];
    Json tracks = Json::array();
    for (const auto& track_row : named["tracks"]) {
      Json track = Json::object();
      for (size_t at = 0; at < track_row.size(); ++at) track[track_keys[at].get<std::string>()] = track_row[at];
      tracks.push_back(track);
    }
    named["tracks"] = tracks;
    EXPECT_EQ(named.dump(), flags_as_numbers(to_json(files[index])).dump()) << index;
  }

  // A piece of the list: its files, and how many there are in all.
  struct Piece {
    size_t from, count, files;
  };
  for (auto piece : {Piece{0, 1, 1}, Piece{1, 5, 1}, Piece{2, 1, 0}, Piece{7, 1, 0}}) {
    Json part = Json::parse(probed_files_rows_json(files, piece.from, piece.count));
    EXPECT_EQ(part["files"].size(), piece.files) << piece.from << "+" << piece.count;
    EXPECT_EQ(part["total"], 2) << piece.from << "+" << piece.count;
    if (piece.files == 1) {
      EXPECT_EQ(part["files"][0], rows["files"][piece.from]);
    }
  }
}

// Both readers follow the record's one table: read as the text streams by,
// a record is what the tree reader makes of it, and a fault names the same
// member.
TEST(RecordsJson, TheStreamedReaderReadsWhatTheTreeReaderReads) {
  ProbedFile file = record_with("a", 2.5);
  file.tracks[0].sidecar = "/media/a.en.srt";
  file.warnings = {"w"};
  file.hard_links = 3;
  const std::string text = to_json(file).dump();
  auto streamed = read_streamed(text, probed_file_fields().reader);
  ASSERT_TRUE(std::holds_alternative<ProbedFile>(streamed)) << std::get<std::string>(streamed);
  EXPECT_EQ(to_json(std::get<ProbedFile>(streamed)).dump(), text);

  Json wrong = to_json(file);
  wrong["tracks"][1]["forced"] = "yes";
  auto tree_fault = read_probed_file(wrong);
  auto stream_fault = read_streamed(wrong.dump(), probed_file_fields().reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(tree_fault));
  ASSERT_TRUE(std::holds_alternative<std::string>(stream_fault));
  EXPECT_EQ(std::get<std::string>(tree_fault), "invalid type: string \"yes\", expected a boolean");
  EXPECT_TRUE(std::get<std::string>(stream_fault).starts_with(std::get<std::string>(tree_fault) + " at line 1"))
      << std::get<std::string>(stream_fault);
}

// The packed form the probe cache keeps: every member comes back, and a
// form cut short anywhere, grown, or holding text that is not UTF-8 is
// refused rather than read as another record.
TEST(RecordsPacked, ARecordComesBackWholeAndADamagedFormIsRefused) {
  ProbedFile file = record_with("caf\xc3\xa9 \"x\"", -0.5);
  file.tracks[0].sidecar = "/media/a.en.srt";
  file.tracks[0].sidecar_charset = "cp1252";
  file.tracks[0].default_track = file.tracks[1].original = true;
  file.tracks[1].bitrate_bps = std::numeric_limits<uint64_t>::max();
  file.date_recorded = "";
  file.tags_fragmented = true;
  file.warnings = {"w1", "w2"};
  file.hard_links = 2;
  const std::string form = packed(file, probed_file_fields());
  EXPECT_EQ(to_json(unpacked(form, probed_file_fields())).dump(), to_json(file).dump());
  EXPECT_LT(form.size(), to_json(file).dump().size() / 2);

  for (size_t cut = 0; cut < form.size(); ++cut)
    EXPECT_THROW(unpacked(form.substr(0, cut), probed_file_fields()), ReadFault) << cut;
  EXPECT_THROW(unpacked(form + '\0', probed_file_fields()), ReadFault);
  std::string not_utf8 = form;
  not_utf8[not_utf8.find("caf") + 3] = '\xff';
  EXPECT_THROW(unpacked(not_utf8, probed_file_fields()), ReadFault);
}

// The probe cache's format follows the shape of the packed form: every row's
// key and packed type in order, nested tables included, so a row added,
// moved or retyped (even to a type the pages see as the same) changes it.
namespace {

struct Inner {
  uint64_t count = 0;
  int64_t offset = 0;
  bool flag = false;
};
struct Outer {
  std::string text;
  std::optional<std::string> maybe;
  std::vector<Inner> items;
};

}  // namespace

TEST(RecordsPacked, TheShapeNamesEveryRowAndItsTypeNestedTablesToo) {
  static const RecordFields<Inner> inner{"Inner", "", {member("count", &Inner::count), member("offset", &Inner::offset)}};
  static const RecordFields<Inner> inner_more{
      "Inner", "", {member("count", &Inner::count), member("offset", &Inner::offset), member("flag", &Inner::flag)}};
  static const RecordFields<Inner> inner_moved{"Inner", "", {member("offset", &Inner::offset), member("count", &Inner::count)}};
  // "offset" held as unsigned: the pages see a number either way
  static const RecordFields<Inner> inner_retyped{"Inner", "", {member("count", &Inner::count), member("offset", &Inner::count)}};
  auto outer_shape = [](const RecordFields<Inner>& nested) {
    const RecordFields<Outer> outer{
        "Outer", "", {member("text", &Outer::text), member("maybe", &Outer::maybe), member("items", &Outer::items, nested)}};
    return packed_shape(outer);
  };

  EXPECT_EQ(outer_shape(inner), "Outer{text:text,maybe:text?,items:Inner{count:u64,offset:i64}[]}");
  EXPECT_NE(outer_shape(inner_more), outer_shape(inner));
  EXPECT_NE(outer_shape(inner_moved), outer_shape(inner));
  EXPECT_NE(outer_shape(inner_retyped), outer_shape(inner));
  EXPECT_EQ(page_record(inner_retyped).members.at(1).type, page_record(inner).members.at(1).type);
}
