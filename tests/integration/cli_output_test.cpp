// What the verbs print for a person, read as a terminal would show it: names
// that hold control characters, the counts and the exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/media.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Names a download can carry: a forged summary line, a line erased and the
// cursor moved up, a tab.
const std::vector<std::string> kHostileNames = {
    "z\ndone 9 of 9, warnings 0, errors 0.mkv",
    "hide\x1b[2K\x1b[1A\r.mkv",
    "tab\there.mkv",
};

// No byte a terminal acts on reaches it, but the ends of lines.
void expect_only_printable(const std::string& text, const std::string& what) {
  // The byte is compared unsigned: where char is signed, 0xC3 from a UTF-8 letter would be -61,
  // below 0x20, and count as a control character.
  auto control = std::find_if(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7F;
  });
  EXPECT_EQ(control, text.end()) << what << " wrote a control character:\n" << text;
  // Line ends pass the check above, so the forged summary needs its own search: the first name,
  // printed raw, would start a line with "done 9 of 9".
  EXPECT_EQ(text.find("\ndone 9 of 9"), std::string::npos) << what << " has a forged line:\n" << text;
}

}  // namespace

TEST(CliOutput, NamesWithControlCharactersAreShownQuotedInEveryPlainLine) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng", "Stereo")};
  for (const auto& name : kHostileNames) make_media(media / name, layout);
  const std::string folder = media.path().string();

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // Tidy comes last because it works on the files themselves; the other two verbs report on them
  // first.
  const Case cases[] = {
      {"probe", {"probe", folder}},
      {"plan --commands", {"plan", "--sync", "--commands", folder}},
      {"tidy", {"tidy", "--sync", folder}},
  };
  for (const auto& c : cases) {
    VerbRun run = run_verb(c.args);
    // Both streams are checked, since a terminal shows them together.
    expect_only_printable(run.out + run.err, c.what);
    // A verb could pass the check above by leaving a name out, so the quoted form of each full
    // path must be there as well.
    for (const auto& name : kHostileNames)
      EXPECT_NE(run.out.find(tarnwick::terminal_safe((media / name).string())), std::string::npos)
          << c.what << " does not name " << tarnwick::terminal_safe(name) << ":\n"
          << run.out;
  }
  // tidied all the same, under their own names
  for (const auto& name : kHostileNames) EXPECT_TRUE(fs::exists(media / name)) << tarnwick::terminal_safe(name);
}

TEST(CliOutput, FilesThatCannotBeTakenSayWhy) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(media / "whole.mkv", layout);
  write_file(media / "junk.mkv", "not media\n");
  // The first 3000 bytes are still recognized as Matroska but hold no tracks, which sets this file
  // apart from junk.mkv.
  write_file(media / "cut.mkv", read_file(media / "whole.mkv").substr(0, 3000));
  // The .avi and .webm files are empty, yet the expected reason is their extension and not their
  // content.
  write_file(media / "x.avi", "");
  write_file(media / "x.webm", "");
  struct Case {
    const char* name;
    const char* says;
  };
  const Case cases[] = {
      {"junk.mkv", "not a readable Matroska file (mkvmerge does not recognize it)"},
      {"cut.mkv", "not a readable Matroska file (mkvmerge finds no tracks in it: damaged or cut off)"},
      {"x.avi", "not an .mkv or .mp4 file"},
      {"x.webm", "not an .mkv or .mp4 file"},
  };
  for (const auto& c : cases) {
    // Each file is given alone, so the status and the reason can only be its own.
    VerbRun run = run_verb({"probe", (media / c.name).string()});
    EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << "\n" << run.out;
  }
}

TEST(CliOutput, PlanWarnsOfFilesThatWouldGetOneName) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(media / "Show.S01E02.mkv", layout);
  // Both names carry S01E02, so renaming would write both as S01E02.mkv. S01E03 has no rival and
  // must bring no warning.
  fs::copy_file(media / "Show.S01E02.mkv", media / "Show.S01E02.REPACK.mkv");
  make_media(media / "Show.S01E03.mkv", layout);
  VerbRun run = run_verb({"plan", "--rename", media.path().string()});
  // A clash in a plan is a warning and leaves the status at 0.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("warning 2 files would be written as " + (media / "S01E02.mkv").string()), std::string::npos)
      << run.out;
  // The semicolon narrows the search to a warning's wording: S01E03.mkv alone also ends the file's
  // present name, which the plan may print.
  EXPECT_EQ(run.out.find("S01E03.mkv;"), std::string::npos) << run.out;
}

TEST(CliOutput, RenamedEpisodesKeepEveryEpisodeAndHiddenFilesStayHidden) {
  TempDir media;
  MediaSpec layout;
  layout.audio = {track("eng")};
  struct Case {
    const char* name;
    const char* renamed;
  };
  // Double episodes keep both numbers, and "s1e6-e7" is padded to S01E06-E07. Text before the
  // episode goes, even a leading dash, but a leading dot stays, because without it a hidden file
  // would become visible.
  const Case cases[] = {
      {"Show.S01E04E05.1080p.mkv", "S01E04E05.mkv"},
      {"Show.s1e6-e7.mkv", "S01E06-E07.mkv"},
      {"-Show.S01E09.mkv", "S01E09.mkv"},
      {".S01E08.mkv", ".S01E08.mkv"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    make_media(media / c.name, layout);
    expected.push_back(c.renamed);
  }
  // Sorted to match the folder listing, where the name with the dot comes first.
  std::sort(expected.begin(), expected.end());
  VerbRun run = run_verb({"tidy", "--rename", media.path().string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The full listing is compared, so an old name left behind fails as well as a wrong new one.
  EXPECT_EQ(names_in(media.path()), expected) << run.out;
}
