// Where the originals a remux replaces go: the desktop Trash as the
// freedesktop.org trash keeps it (the home trash, or `.Trash-$UID` on another
// file system), or nowhere; and a kill at any step of the move leaves the
// path holding a whole file once the next run has started.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "cli/report.hpp"
#include "support/files.hpp"
#include "support/media.hpp"

using namespace testing_support;
using tarnwick::Json;

namespace {

// A library folder and the user's own folders (data: the home trash).
struct Home {
  TempDir root;
  fs::path library = root / "library";
  fs::path data = root / "data";
  fs::path trash = data / "Trash";

  Home() { fs::create_directories(library); }

  // tarnwick-cli with `args`, run by `prefix` (a tracer, say); its status and
  // what it printed.
  std::pair<int, std::string> cli(const std::vector<std::string>& args, const std::string& prefix = "") const {
    std::string command = "cd '" + root.path().string() + "' && HOME=. XDG_DATA_HOME='" + data.string() +
                          "' XDG_STATE_HOME=./state XDG_CACHE_HOME=./cache TMPDIR=. " + prefix + " '" TARNWICK_CLI "'";
    for (const auto& arg : args) command += " " + tarnwick::cli::shell_word(arg);
    command += " > out 2>&1";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(root / "out")};
  }
};

// A film with English and Japanese audio, which `--keep-audio eng` remuxes.
std::string make_film(const fs::path& path) {
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(path, layout);
  return read_file(path);
}

const std::vector<std::string> kRemux = {"tidy", "--keep-audio", "eng"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The `[Trash Info]` of a trashed file: its Path line and a deletion time
// of the form freedesktop.org's trash writes.
std::string trashed_path(const fs::path& info) {
  std::string text = read_file(info);
  std::smatch found;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\[Trash Info\]\n)"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)"))) << text;
  if (!std::regex_search(text, found, std::regex(R"(\nPath=([^\n]*)\n)"))) return "";
  return found[1];
}

}  // namespace

TEST(Originals, ARemuxSendsTheOriginalToTheHomeTrashOrDeletesItWhenAsked) {
  Home home;
  fs::path film = home.library / "Film.mkv";
  const std::string original = make_film(film);
  auto [status, out] = home.cli(with(kRemux, {"--json", film.string()}));
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(audio_languages(film), std::vector<std::string>{"eng"});
  EXPECT_EQ(read_file(home.trash / "files" / "Film.mkv"), original);
  EXPECT_EQ(trashed_path(home.trash / "info" / "Film.mkv.trashinfo"), film.string());
  EXPECT_NE(out.find(R"("original":"moved to the Trash")"), std::string::npos) << out;
  EXPECT_EQ(names_in(home.library), std::vector<std::string>{"Film.mkv"});

  // A second original of the same name takes a name of its own there.
  const std::string remuxed = read_file(film);
  std::tie(status, out) = home.cli(with({"tidy", "--keep-audio", "jpn", "--allow-no-audio"}, {film.string()}));
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(names_in(home.trash / "files").size(), 2u);
  EXPECT_EQ(read_file(home.trash / "files" / "Film.mkv"), original);

  fs::path other = home.library / "Other.mkv";
  make_film(other);
  std::tie(status, out) = home.cli(with(kRemux, {"--originals", "delete", "--json", other.string()}));
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find(R"("original":"deleted")"), std::string::npos) << out;
  EXPECT_EQ(names_in(home.trash / "files").size(), 2u);
  EXPECT_EQ(names_in(home.library), (std::vector<std::string>{"Film.mkv", "Other.mkv"}));
  EXPECT_EQ(home.cli({"tidy", "--originals", "bin", other.string()}).first, 2);
}

TEST(Originals, AnOriginalRenamedByItsRemuxGoesToTheTrashUnderItsOldPath) {
  Home home;
  fs::path film = home.library / "Show.S01E02.mp4";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(film, layout);
  const std::string original = read_file(film);
  auto [status, out] = home.cli({"tidy", "--rename", film.string()});
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(names_in(home.library), std::vector<std::string>{"S01E02.mkv"});
  EXPECT_EQ(read_file(home.trash / "files" / "Show.S01E02.mp4"), original);
  EXPECT_EQ(trashed_path(home.trash / "info" / "Show.S01E02.mp4.trashinfo"), film.string());
}

// Another file system has a trash of its own at its top, named for the user.
TEST(Originals, OnAnotherFileSystemTheOriginalGoesToItsOwnTrash) {
  Home home;
  fs::path volume = home.root / "volume", image = home.root / "volume.img";
  fs::create_directories(volume);
  std::string make = "truncate -s 32M '" + image.string() + "' && mkfs.ext4 -q '" + image.string() +
                     "' && mount -o loop '" + image.string() + "' '" + volume.string() + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop device can be mounted here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{volume};

  fs::path film = volume / "Film.mkv";
  const std::string original = make_film(film);
  auto [status, out] = home.cli(with(kRemux, {film.string()}));
  ASSERT_EQ(status, 0) << out;
  fs::path trash = volume / (".Trash-" + std::to_string(::getuid()));
  EXPECT_EQ(read_file(trash / "files" / "Film.mkv"), original);
  // Relative to the top of the file system, as a volume's own trash keeps it.
  EXPECT_EQ(trashed_path(trash / "info" / "Film.mkv.trashinfo"), "Film.mkv");
  EXPECT_FALSE(fs::exists(home.trash / "files" / "Film.mkv"));
  EXPECT_EQ(audio_languages(film), std::vector<std::string>{"eng"});
}

// tarnwick-cli killed as it enters each rename and each removal of the run
// (the step list written, the trash entry, the original into the Trash, the
// output into its place, the step list removed): once the next run has
// started, the path holds the original with nothing in the Trash, or the
// remuxed file with the original in the Trash; nothing is left beside it.
TEST(Originals, AKillAtAnyStepOfTheMoveLosesNothing) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  TempDir masters;
  const std::string original = make_film(masters / "Film.mkv");
  struct Trial {
    const char* call;
    int count;
  };
  int trials = 0, kept = 0, replaced = 0, path_empty_at_kill = 0;
  for (const Trial& trial : std::vector<Trial>{{"rename", 3}, {"renameat2", 1}, {"unlink", 12}}) {
    for (int at = 1; at <= trial.count; ++at) {
      SCOPED_TRACE(std::string("killed entering ") + trial.call + " #" + std::to_string(at));
      Home home;
      fs::path film = home.library / "Film.mkv";
      fs::copy_file(masters / "Film.mkv", film);
      // LeakSanitizer cannot run under a tracer.
      std::string tracer = "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=" + std::string(trial.call) +
                           " -e inject=" + trial.call + ":signal=SIGKILL:when=" + std::to_string(at);
      auto killed = home.cli(with(kRemux, {film.string()}), tracer);
      if (killed.first == 0) continue;  // fewer such calls than `at`: the run ended
      ++trials;
      path_empty_at_kill += !fs::exists(film);

      auto next = home.cli({"probe", home.library.string()});
      EXPECT_EQ(next.first, 0) << next.second;
      EXPECT_EQ(names_in(home.library), std::vector<std::string>{"Film.mkv"});
      fs::path trashed = home.trash / "files" / "Film.mkv";
      if (read_file(film) == original) {
        ++kept;
        EXPECT_FALSE(fs::exists(trashed));
      } else {
        ++replaced;
        EXPECT_EQ(audio_languages(film), std::vector<std::string>{"eng"});
        EXPECT_EQ(read_file(trashed), original);
        EXPECT_EQ(trashed_path(home.trash / "info" / "Film.mkv.trashinfo"), film.string());
      }
      EXPECT_TRUE(!fs::exists(home.root / "state" / "tarnwick" / "replacing") ||
                  fs::is_empty(home.root / "state" / "tarnwick" / "replacing"));
    }
  }
  std::cout << "kill trials: " << trials << ", original kept " << kept << ", replaced " << replaced
            << ", the path empty when killed " << path_empty_at_kill << "\n";
  EXPECT_EQ(kept + replaced, trials);
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
  EXPECT_GT(path_empty_at_kill, 0);  // a trial did land between the two moves
}

// A sidecar goes only once the file holding its track is in place, and only when asked.
TEST(Originals, MergedSidecarsStayOrGoToTheTrashWhenAsked) {
  for (bool trash : {false, true}) {
    Home home;
    const fs::path film = home.library / "Film.mkv";
    make_film(film);
    const fs::path sidecar = home.library / "Film.fr.srt";
    write_file(sidecar, "1\n00:00:00,000 --> 00:00:00,500\nBonjour\n");
    auto args = with(kRemux, {"--add-sidecars", film.string()});
    if (trash) args = with(args, {"--sidecars", "trash"});
    auto [status, out] = home.cli(args);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(fs::exists(sidecar), !trash) << out;
    if (trash) EXPECT_EQ(trashed_path(home.trash / "info" / "Film.fr.srt.trashinfo"), sidecar.string());
  }
}
