// The records' JSON text: exactly what a tree of the same values gives, for
// every kind of text and number a record can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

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

namespace {

// The record at `at` of the columns `which`, named as its JSON form `like`
// names it: a text from its place, a flag from its bit, a file's tracks from
// the next ones of the tracks' columns; members without a column left out.
Json record_at(const Json& rows, const std::string& which, size_t at, const Json& like, size_t* next_track = nullptr) {
  const Json& columns = rows.at(which);
  const Json& flags = rows.at(which == "files" ? "file_flags" : "track_flags");
  const Json& texts = rows.at("texts");
  Json record = Json::object();
  for (const auto& [key, value] : like.items()) {
    auto flag = std::find(flags.begin(), flags.end(), key);
    if (flag != flags.end()) {
      record[key] = bool(columns.at("flags").at(at).get<uint64_t>() >> (flag - flags.begin()) & 1);
    } else if (!columns.contains(key)) {
      continue;
    } else if (key == "tracks") {
      record[key] = Json::array();
      for (size_t n = 0; n < columns[key].at(at).get<size_t>(); ++n, ++*next_track)
        record[key].push_back(record_at(rows, "tracks", *next_track, value.at(n)));
    } else if (value.is_string()) {
      record[key] = texts.at(columns[key].at(at).get<size_t>());
    } else if (value.is_array()) {
      record[key] = Json::array();
      for (const Json& place : columns[key].at(at)) record[key].push_back(texts.at(place.get<size_t>()));
    } else {
      record[key] = columns[key].at(at);
    }
  }
  return record;
}

// The files of a piece of columns, named as their JSON forms name them.
Json files_of(const Json& rows, const std::vector<ProbedFile>& like) {
  Json files = Json::array();
  size_t next_track = 0;
  for (size_t at = 0; at < rows.at("files").at("flags").size(); ++at)
    files.push_back(record_at(rows, "files", at, to_json(like.at(at)), &next_track));
  EXPECT_EQ(next_track, rows.at("tracks").at("flags").size());
  return files;
}

// A record's JSON form without what no page reads.
Json as_the_pages_read_it(const ProbedFile& file) {
  Json json = to_json(file);
  for (Json& track : json["tracks"]) track.erase("sidecar_charset");
  return json;
}

}  // namespace

// The columns named by their flags' keys and the records' members give the
// records' own JSON form back, less what no page reads; each text once.
TEST(RecordsJson, ColumnsNamedByTheRecordsMembersAreTheRecords) {
  Json empty = Json::parse(probed_files_rows_json({}));
  EXPECT_EQ(empty["files"]["path"], Json::array());
  EXPECT_EQ(empty["texts"], Json::array());
  EXPECT_EQ(empty["total"], 0);

  std::vector<ProbedFile> files = {record_with("a\"<", 1), record_with("b", 2), record_with("a\"<", 3)};
  files[1].tracks.clear();
  files[0].tracks[1].hearing_impaired_stored = files[0].tracks[1].original = true;
  files[0].tracks[1].sidecar = "/media/a.en.srt";
  files[0].tracks[1].sidecar_charset = "cp1252";
  files[2].warnings = {"b", "a sidecar could not be read"};
  files[2].tags_fragmented = true;
  Json rows = Json::parse(probed_files_rows_json(files));
  Json named = files_of(rows, files);
  ASSERT_EQ(named.size(), files.size());
  for (size_t index = 0; index < files.size(); ++index) EXPECT_EQ(named[index], as_the_pages_read_it(files[index])) << index;
  EXPECT_FALSE(rows["tracks"].contains("sidecar_charset"));
  std::set<std::string> texts(rows["texts"].begin(), rows["texts"].end());
  EXPECT_EQ(texts.size(), rows["texts"].size());
  EXPECT_THROW(probed_files_rows_json({record_with("\xff", 1)}), std::invalid_argument);

  // A piece of the list: its files, and how many there are in all.
  struct Piece {
    size_t from, count, files;
  };
  for (auto piece : {Piece{0, 1, 1}, Piece{1, 5, 2}, Piece{3, 1, 0}, Piece{7, 1, 0}}) {
    Json part = Json::parse(probed_files_rows_json(files, piece.from, piece.count));
    std::vector<ProbedFile> held(files.begin() + std::min(piece.from, files.size()),
                                 files.begin() + std::min(piece.from + piece.files, files.size()));
    Json part_files = files_of(part, held);
    EXPECT_EQ(part_files.size(), piece.files) << piece.from << "+" << piece.count;
    EXPECT_EQ(part["total"], 3) << piece.from << "+" << piece.count;
    for (size_t at = 0; at < part_files.size(); ++at) EXPECT_EQ(part_files[at], named[piece.from + at]);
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
