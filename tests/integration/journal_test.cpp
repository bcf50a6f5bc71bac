// The undo journal of in-place edits on real files: what it saves, how it
// rolls a file back, and the folder sweep that finds journals of dead runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/sweep.hpp"
#include "core/temp_files.hpp"
#include "process/journal.hpp"
#include "process/leftovers.hpp"
#include "process/matroska_layout.hpp"
#include "support/files.hpp"
#include "support/media.hpp"

using namespace tarnwick;
using namespace testing_support;

namespace {

// Gives a process id that belongs to no running process, by starting a child that ends at once and
// collecting it. Without the waitpid the child would stay a zombie and its id would still count as
// in use.
std::string pid_of_a_dead_process() {
  pid_t dead = ::fork();
  // _exit skips the exit handlers and the flushing of buffers copied from the test process.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  return std::to_string(dead);
}

}  // namespace

TEST(JournalFile, RollsBackWritesAndGrowthOfItsOwnFileOnly) {
  TempDir dir;
  fs::path file = dir / "a.mkv";
  const std::string original = "0123456789abcdefghij";
  write_file(file, original);
  auto captured = capture_journal(file, {{2, 3}, {15, 100}}, {5, 5});
  ASSERT_TRUE(std::holds_alternative<Journal>(captured));
  const Journal journal = std::get<Journal>(captured);
  EXPECT_EQ(journal.original.size, original.size());
  EXPECT_EQ(journal.regions, (std::vector<JournalRegion>{{2, "234"}, {15, "fghij"}}));  // clipped at the end

  write_file(file, "01XYZ56789abcdeFGHIJ and more appended");
  EXPECT_EQ(roll_back(dir.path(), journal), (std::variant<RollBack, std::string>(RollBack::restored)));
  EXPECT_EQ(read_file(file), original);

  // A file that took the name meanwhile (even with the same inode number)
  // is not the journal's to change.
  fs::remove(file);
  write_file(file, "another file, same name");
  EXPECT_EQ(roll_back(dir.path(), journal), (std::variant<RollBack, std::string>(RollBack::left_alone)));
  EXPECT_EQ(read_file(file), "another file, same name");
}

TEST(JournalFile, SweepRollsBackOnlyTheEditsOfDeadRuns) {
  ScopedStateHome state;
  TempDir dir;
  const std::string gone = pid_of_a_dead_process(), live = std::to_string(::getppid());
  const std::string original = "original header, then the media data";
  const std::string edited = "EDITED! header!" + original.substr(15) + ", and an appended element";
  for (const char* name : {"dead.mkv", "live.mkv", "torn.mkv"}) write_file(dir / name, original);
  auto journal_of = [&](const char* name) {
    return std::get<Journal>(capture_journal(dir / name, {{0, 15}}, {15, 10}));
  };
  ASSERT_EQ(store_journal(dir / ("dead.tarnwick-" + gone + "-0.journal"), journal_of("dead.mkv")), std::nullopt);
  ASSERT_EQ(store_journal(dir / ("live.tarnwick-" + live + "-0.journal"), journal_of("live.mkv")), std::nullopt);
  // Cut short while it was written: its edit had not begun.
  std::string torn = encode_journal(journal_of("torn.mkv"));
  write_file(dir / ("torn.tarnwick-" + gone + "-1.journal"), torn.substr(0, torn.size() / 2));
  record_working_file(dir / ("torn.tarnwick-" + gone + "-1.journal"));
  for (const char* name : {"dead.mkv", "live.mkv"}) write_file(dir / name, edited);
  // A user's file whose name only looks like a journal of a dead run.
  write_file(dir / ("notes.tarnwick-" + gone + "-2.journal"), "mine");

  sweep_stale_leftovers(dir.path(), static_cast<uint32_t>(::getpid()));

  EXPECT_EQ(read_file(dir / "dead.mkv"), original);
  EXPECT_EQ(read_file(dir / "live.mkv"), edited);
  EXPECT_EQ(read_file(dir / "torn.mkv"), original);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dead.mkv", "live.mkv", "live.tarnwick-" + live + "-0.journal",
                                             "notes.tarnwick-" + gone + "-2.journal", "torn.mkv"}));
  EXPECT_EQ(read_file(dir / ("notes.tarnwick-" + gone + "-2.journal")), "mine");
}

// Anyone may put a file under a journal's name in a library: the sweep reads
// none that is not a regular file of a journal's size, and removes none it
// could not read (it may hold an edit to undo).
TEST(JournalFile, SweepLeavesStandInsUnderAJournalsNameUnread) {
  TempDir dir;
  const std::string gone = pid_of_a_dead_process();
  write_file(dir / "a.mkv", "media");
  const fs::path pipe = dir / ("a.tarnwick-" + gone + "-0.journal");
  const fs::path zeros = dir / ("a.tarnwick-" + gone + "-1.journal");
  const fs::path huge = dir / ("a.tarnwick-" + gone + "-2.journal");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", zeros);
  write_file(huge);
  fs::resize_file(huge, 1ull << 30);

  sweep_stale_leftovers(dir.path(), static_cast<uint32_t>(::getpid()));

  EXPECT_EQ(read_file(dir / "a.mkv"), "media");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.mkv", pipe.filename(), zeros.filename(), huge.filename()}));
}

TEST(MatroskaLayout, SeekHeadsMustPointAtWhatTheyName) {
  TempDir dir;
  fs::path made = dir / "made.mkv", copied = dir / "copied.mkv";
  MediaSpec layout;
  layout.seconds = 12;
  layout.audio = {{.language = "eng"}};
  layout.subtitles = {{.language = "eng"}};
  make_media(made, layout);
  // Copying the streams through ffmpeg gives a second file whose layout comes from another writer,
  // so the checks do not rest on one muxer's habits.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", made.string(), "-map", "0", "-c", "copy",
               copied.string()});
  for (const auto& file : {made, copied}) {
    EXPECT_EQ(seek_head_fault(file), std::nullopt) << file.filename();
    auto front = std::get<std::vector<uint32_t>>(elements_before_video(file));
    // Compared with an empty list, the parts found before the video count as moved. Tags may or
    // may not be among them, so both answers are accepted.
    EXPECT_TRUE(header_parts_moved(front, {}) ==
                (std::vector<std::string>{"Segment information", "Tracks", "Tags"}) ||
                header_parts_moved(front, {}) == (std::vector<std::string>{"Segment information", "Tracks"}))
        << file.filename();
  }

  const std::string bytes = read_file(made);
  const size_t position = bytes.find("\x53\xac");  // the first entry's SeekPosition
  ASSERT_NE(position, std::string::npos);
  struct Case {
    const char* what;
    unsigned char first_byte;
    std::string fault_start;
  };
  const Case cases[] = {{"past the end", 0x7f, "the seek head's entry for "},
                        {"astray", 0x00, "the seek head's entry for "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = bytes;
    // One byte of the position: the size byte tells how many follow.
    size_t length = static_cast<unsigned char>(changed[position + 2]) & 0x7f;
    // The position is stored with its highest byte first, so 0x7f here makes it very large.
    changed[position + 3] = static_cast<char>(c.first_byte);
    // The first byte may have been zero already. Flipping the lowest bit of the last byte makes
    // sure the position really changes.
    if (c.first_byte == 0) changed[position + 2 + length] = static_cast<char>(changed[position + 2 + length] ^ 0x01);
    write_file(made, changed);
    auto fault = seek_head_fault(made);
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->starts_with(c.fault_start)) << *fault;
  }
}

TEST(MatroskaLayout, EverythingButTheClustersIsSaved) {
  TempDir dir;
  fs::path file = dir / "a.mkv";
  MediaSpec layout;
  layout.seconds = 12;  // several clusters
  layout.audio = {{.language = "eng"}};
  layout.subtitles = {{.language = "eng"}};
  make_media(file, layout);
  const std::string bytes = read_file(file);

  auto found = ranges_outside_clusters(file);
  ASSERT_TRUE(std::holds_alternative<std::vector<ByteRange>>(found)) << std::get<std::string>(found);
  const auto& ranges = std::get<std::vector<ByteRange>>(found);
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front().offset, 0u);
  // The gaps between the ranges are runs of clusters, and nothing else.
  const std::string cluster_id = "\x1f\x43\xb6\x75";
  uint64_t saved = 0, gaps = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    saved += ranges[i].length;
    uint64_t end = ranges[i].offset + ranges[i].length;
    // After the last range the gap runs to the end of the file. With ranges 0-500 and 9000-9100 in
    // a file of 10000 bytes, the gaps start at 500 and 9100.
    uint64_t next = i + 1 < ranges.size() ? ranges[i + 1].offset : bytes.size();
    if (next > end) {
      ++gaps;
      EXPECT_EQ(bytes.substr(end, 4), cluster_id) << "gap at " << end;
    }
  }
  EXPECT_GE(gaps, 1u);
  // The guard starts where the first gap does, so its first four bytes are the cluster id.
  ByteRange guard = first_cluster_bytes(ranges, 4096);
  EXPECT_EQ(guard.length, 4096u);
  EXPECT_EQ(bytes.substr(guard.offset, 4), cluster_id);
  EXPECT_LT(saved * 4, bytes.size()) << "the clusters hold most of the file";

  // From an element that cannot be followed, the rest of the file counts.
  std::string cut = bytes;
  size_t first_cluster = cut.find(cluster_id);
  // The eight bytes after the id are overwritten in place, so the file keeps its length. A size
  // with all its value bits set means unknown in Matroska, and the walk cannot step over such an
  // element.
  cut.replace(first_cluster + 4, 8, "\x01\xff\xff\xff\xff\xff\xff\xff");  // unknown size
  write_file(file, cut);
  auto unknown = std::get<std::vector<ByteRange>>(ranges_outside_clusters(file));
  EXPECT_EQ(unknown.back().offset + unknown.back().length, cut.size());
  // The last range may begin before the cluster, since the bytes ahead of it are saved too and can
  // belong to the same range.
  EXPECT_LE(unknown.back().offset, first_cluster);

  write_file(file, "not media at all");
  // The string alternative carries the reason when the file cannot be laid out.
  EXPECT_EQ(std::get<std::string>(ranges_outside_clusters(file)), "not a Matroska file");
}
