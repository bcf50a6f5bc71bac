// Files with other hard links and volumes short of space, through tidy on
// small real files: every outcome checked by the files' bytes, inodes and
// identification afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/report.hpp"
#include "support/files.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

struct TidyRun {
  int status = -1;
  std::string out;
};

// tarnwick-cli tidy with `args`, in a sandbox of its own.
TidyRun tidy(const std::vector<std::string>& args) {
  TempDir scratch;
  std::string command = "cd '" + scratch.path().string() +
                        "' && HOME=. XDG_DATA_HOME=. XDG_STATE_HOME=./state XDG_CACHE_HOME=./cache TMPDIR=. '" TARNWICK_CLI
                        "' tidy";
  for (const auto& arg : args) command += " " + tarnwick::cli::shell_word(arg);
  command += " > out 2>&1";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(scratch / "out")};
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::vector<std::string> audio_of(const fs::path& path) { return audio_languages(path); }

bool default_flag(const fs::path& path, size_t track) {
  return identify(path)["tracks"][track]["properties"].value("default_track", false);
}

// A film with English and Japanese audio, English the default, and a second
// name for it: the seeding copy of a download client.
struct LinkedFilm {
  TempDir dir;
  fs::path library = dir / "library" / "Film.mkv";
  fs::path seeding = dir / "seeding" / "Film.mkv";
  std::string bytes;

  LinkedFilm() {
    fs::create_directories(library.parent_path());
    fs::create_directories(seeding.parent_path());
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    layout.audio[0].default_track = true;
    layout.audio[1].default_track = false;
    make_media(library, layout);
    fs::create_hard_link(library, seeding);
    bytes = read_file(library);
  }
};

// Rules that edit the file in place (the default audio track changes) or
// remux it (a track goes).
const std::vector<std::string> kEditInPlace = {"--default-audio", "jpn"};
const std::vector<std::string> kRemux = {"--keep-audio", "eng"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(HardLinks, EachChoiceLeavesEveryNameAsItSays) {
  enum class Seen { untouched, separated, shared_edit };
  struct Case {
    const char* choice;  // none: the default
    std::vector<std::string> rules;
    Seen seen;
    int status;
    const char* said;
  };
  const std::vector<Case> cases = {
      {nullptr, kEditInPlace, Seen::untouched, 2, "has 2 hard links: editing it would change the other copies too"},
      {"skip", kRemux, Seen::untouched, 2, "has 2 hard links: a remux would part it from the other copies"},
      {"separate", kEditInPlace, Seen::separated, 0, "written as a new file: the other name keeps the original data"},
      {"separate", kRemux, Seen::separated, 0, "written as a new file: the other name keeps the original data"},
      {"edit", kEditInPlace, Seen::shared_edit, 0, ""},
      {"edit", kRemux, Seen::untouched, 2, "not remuxed: has 2 hard links, and a remux writes a new file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choice ? c.choice : "default") + " " + c.rules[0]);
    LinkedFilm film;
    const ino_t inode = inode_of(film.library);
    std::vector<std::string> args = c.rules;
    if (c.choice) args = joined(args, {"--hardlinks", c.choice});
    auto run = tidy(joined(args, {film.library.string()}));
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;

    // The seeding copy keeps its bytes unless every name was to change.
    EXPECT_EQ(inode_of(film.seeding), inode);
    if (c.seen != Seen::shared_edit) EXPECT_EQ(read_file(film.seeding), film.bytes);
    switch (c.seen) {
      case Seen::untouched:
        EXPECT_EQ(inode_of(film.library), inode);
        EXPECT_EQ(read_file(film.library), film.bytes);
        break;
      case Seen::separated:
        EXPECT_NE(inode_of(film.library), inode);
        EXPECT_EQ(fs::hard_link_count(film.library), 1u);
        EXPECT_EQ(fs::hard_link_count(film.seeding), 1u);
        if (c.rules == kRemux) EXPECT_EQ(audio_of(film.library), std::vector<std::string>{"eng"});
        else EXPECT_TRUE(default_flag(film.library, 2));
        break;
      case Seen::shared_edit:
        EXPECT_EQ(inode_of(film.library), inode);
        EXPECT_TRUE(default_flag(film.seeding, 2));
        EXPECT_FALSE(default_flag(film.seeding, 1));
        EXPECT_EQ(read_file(film.library), read_file(film.seeding));
        break;
    }
  }
}

TEST(HardLinks, AnUnknownChoiceIsRefused) {
  auto run = tidy({"--hardlinks", "all", "/nonexistent"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("tidy: --hardlinks takes skip, separate or edit"), std::string::npos) << run.out;
}

// A small file system of its own: a remux starts only with room for its
// output, and the files that have it go on.
TEST(RemuxSpace, AVolumeWithoutRoomSkipsTheRemuxAndSaysHowMuchItNeeds) {
  TempDir dir;
  fs::path volume = dir / "volume";
  fs::create_directories(volume);
  if (::mount("tarnwick-test", volume.c_str(), "tmpfs", 0, "size=20m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{volume};

  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  fs::path film = volume / "Film.mkv";
  make_media(film, layout);
  const std::string bytes = read_file(film);
  // Leave less room than the output and the margin need.
  write_file(volume / "filler", std::string(8u << 20, 'x'));

  auto run = tidy({"--keep-audio", "eng", film.string()});
  EXPECT_EQ(run.status, 2) << run.out;
  // The margin, with a few kilobytes of output: "needs about 16.0 MB free on
  // /…/volume, 11.9 MB free".
  EXPECT_NE(run.out.find("skipped: needs about 16.0 MB free on " + volume.string() + ", 1"), std::string::npos)
      << run.out;
  EXPECT_EQ(read_file(film), bytes);
  EXPECT_EQ(names_in(volume), (std::vector<std::string>{"Film.mkv", "filler"}));

  fs::remove(volume / "filler");
  // A tmpfs has no trash of its own: the original stays rather than be
  // copied elsewhere, until it may be deleted.
  run = tidy({"--keep-audio", "eng", film.string()});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("not remuxed: the original could not be moved to the Trash"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(film), bytes);
  run = tidy({"--keep-audio", "eng", "--originals", "delete", film.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(audio_of(film), std::vector<std::string>{"eng"});
  EXPECT_EQ(names_in(volume), std::vector<std::string>{"Film.mkv"});
}
