// Remuxes through tarnwick-cli: how the tool's outcome is judged, what a
// stopped or killed run leaves, outputs that are checked before they take
// the original's place, and what the output keeps of the original.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/file_names.hpp"
#include "probe/tags.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"
#include "support/processing.hpp"


// Builds small media files in a Sandbox, has the harness remux them, and compares its reports, the
// folder listing and the file bytes with what was there before. A plain run goes through
// process(), which hands back results, messages and the raw run. Tests that must act while the
// harness is alive use LiveCli: identify first, then set_selections, then process, which reports
// on an event channel until its done event. StubbedTools puts a script in mkvmerge's place,
// steered by one environment variable.
extern char** environ;

using namespace testing_support;
using tarnwick::Json;

TEST(ProcessRemux, TurnsAnMp4IntoMatroska) {
  Sandbox box;
  fs::path file = box.media / "clip.mp4";
  MediaSpec layout;
  layout.audio = {track("eng")};
  make_media(file, layout);

  auto done = process(box, {selection(0, file, {0, 1}, {{"episode_stem", "clip"}})});

  fs::path output = box.media / "clip.mkv";
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"clip.mkv"});
  Json id = identify(output);
  EXPECT_EQ(id["container"]["type"], "Matroska");
  EXPECT_EQ(id["tracks"].size(), 2u);
  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(done.results[0]["output_path"], output.string());
  // The size is given in units of 1048576 bytes without rounding: 524288 bytes would give 0.5. The
  // tolerance covers floating-point noise only, so a value rounded for display would not pass.
  EXPECT_NEAR(done.results[0]["output_size_mb"].get<double>(), double(fs::file_size(output)) / 1048576.0, 1e-12);
}

// LiveCli is needed because the change has to fall between the identification and the process
// command, which a script sent in one go could not arrange.
TEST(ProcessRemux, AFileChangedSinceIdentificationIsLeftAsItIs) {
  // Between identification and Remux the file is rewritten with a track
  // fewer, or cut short; the remux would read the new contents against the
  // old record, so the file is not touched at all.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  // After the first change the file has ids 0 and 1 only, while the selection still asks for 0 and
  // 2. The second keeps the first 3000 bytes, so the generated file has to be longer than that for
  // its contents to change at all.
  const Case cases[] = {
      {"rewritten with a track fewer",
       [](const fs::path& file) {
         MediaSpec fewer;
         fewer.audio = {track("eng")};
         make_media(file, fewer);
       }},
      {"cut short", [](const fs::path& file) { write_file(file, read_file(file).substr(0, 3000)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);

    LiveCli cli(box);
    identify_in(cli, file);
    c.change(file);
    std::string changed = read_file(file);
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0, 2})})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
    cli.send(call("get_results"));
    Json messages = cli.reply_to("get_results")["ok"];
    cli.send(call("get_process_results"));
    Json results = cli.reply_to("get_process_results")["ok"];
    EXPECT_EQ(cli.finish(), 0);

    EXPECT_EQ(done["error_count"], 1);
    EXPECT_EQ(messages["errors"], Json::array({{{"path", file.string()},
                                                {"message", "changed during processing; left as it is"}}}));
    // the results window's row gives the same reason
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["message"], "changed during processing; left as it is");
    EXPECT_EQ(read_file(file), changed);
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

// A copy of the harness whose "mkvmerge" identifies with the real one and
// otherwise acts as TARNWICK_TEST_MKVMERGE says; it has no mkvextract.
class StubbedTools {
 public:
  // Puts the harness in a folder of its own with the script in mkvtoolnix beside it. Where no hard
  // link can be made, for example across file systems, the error code overload returns instead of
  // throwing and the program is copied.
  StubbedTools() {
    fs::path program = folder_ / "tarnwick-cli";
    std::error_code linked;
    fs::create_hard_link(TARNWICK_CLI, program, linked);
    if (linked) fs::copy_file(TARNWICK_CLI, program);
    // The script calls the real tool by its bare name, so this folder must stay off PATH or it
    // would call itself. Both warning modes let the real tool write its output before exiting with
    // 1. In killed mode the shell kills itself. The sed expression takes the output path up to the
    // next quote, so that path may hold no quote. For astray-seek, a match at offset 100 puts two
    // ID bytes at 100 and 101 and a size byte at 102, so the byte overwritten is at 103.
    write_file(folder_ / "mkvtoolnix" / "mkvmerge",
               "#!/bin/sh\n"
               "[ \"$1\" = --identify ] && exec mkvmerge \"$@\"\n"
               "case \"$TARNWICK_TEST_MKVMERGE\" in\n"
               "  error-line) echo 'one line' >&2; exit 2;;\n"
               "  silent-warning) mkvmerge \"$@\" >/dev/null; exit 1;;\n"
               "  spoken-warning) mkvmerge \"$@\" >/dev/null; echo '  careful  ' >&2; exit 1;;\n"
               "  unreadable) printf '\\377\\n' >&2; exit 3;;\n"
               "  killed) kill -9 $$;;\n"
               // the command line comes as "@options.json", a JSON array starting with "-o", OUTPUT
               "  no-audio) out=$(sed -e 's/^\\[\"-o\",\"\\([^\"]*\\)\".*/\\1/' \"${1#@}\") &&\n"
               "            mkvmerge \"$@\" >/dev/null && mkvmerge -q -o \"$out.part\" --no-audio \"$out\" &&\n"
               "            mv \"$out.part\" \"$out\";;\n"
               // the first seek position's first byte made 0xFF: the entry points astray
               "  astray-seek) out=$(sed -e 's/^\\[\"-o\",\"\\([^\"]*\\)\".*/\\1/' \"${1#@}\") &&\n"
               "            mkvmerge \"$@\" >/dev/null &&\n"
               "            at=$(LC_ALL=C grep -obUaP '\\x53\\xac' \"$out\" | head -n 1 | cut -d: -f1) &&\n"
               "            printf '\\377' | dd of=\"$out\" bs=1 seek=$((at + 3)) count=1 conv=notrunc 2>/dev/null;;\n"
               "  *) exec mkvmerge \"$@\";;\n"
               "esac\n");
    fs::permissions(folder_ / "mkvtoolnix" / "mkvmerge", fs::perms::owner_all);
  }
  fs::path program() const { return folder_ / "tarnwick-cli"; }

 private:
  // program() points into this folder, so the object has to outlive every run made with it.
  TempDir folder_;
};

// Exit code 1 counts as a warning and the output is accepted; codes 2 and 3 and a death by signal
// are errors, and the original stays. The message is the tool's stderr text, trimmed, with a
// fallback sentence when there is none or it cannot be decoded.
TEST(ProcessRemux, JudgesTheToolsExitCodeAndWords) {
  StubbedTools tools;
  struct Case {
    const char* mode;
    // Whether the title edit is marked as staged. With no mkvextract at hand the existing tags
    // cannot be read, so a staged title brings a tags warning, which only the last case gets to
    // see.
    bool staged;
    const char* status;
    std::string message;
  };
  const Case cases[] = {
      {"error-line", false, "error", "one line"},
      {"unreadable", false, "error", "mkvmerge exited with code 3 (stderr output unavailable)"},
      {"killed", false, "error", "mkvmerge exited with code -9"},
      {"silent-warning", false, "warning", "mkvmerge reported a warning"},
      {"spoken-warning", true, "warning", "careful"},  // the tool's warning comes before the tags warning
      {"real", true, "warning",
       "existing tags could not be read (mkvextract launch failed: No such file or directory); "
       "tag data may have been overwritten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.program = tools.program();
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.title = "Old";
    layout.audio = {track("eng")};
    make_media(file, layout);
    std::string original = read_file(file);

    // Keeping only track 0 drops the audio and so forces a remux. The last argument goes in front
    // of the harness command, and env passes the variable down to the script.
    auto done = process(box, {selection(0, file, {0}, {{"title", "New"}, {"title_staged", c.staged}})}, {},
                        std::string("env TARNWICK_TEST_MKVMERGE=") + c.mode);

    ASSERT_EQ(done.results.size(), 1u) << done.run.lines.size();
    EXPECT_EQ(done.results[0]["status"], c.status);
    const Json& listed = done.messages[std::string(c.status) == "error" ? "errors" : "warnings"];
    EXPECT_EQ(listed, Json::array({{{"path", file.string()}, {"message", c.message}}}));
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
    EXPECT_TRUE(fs::is_empty(box.temp.path()));
    if (std::string(c.status) == "error") {
      EXPECT_EQ(read_file(file), original);
    } else {
      EXPECT_EQ(identify(file)["tracks"].size(), 1u);
    }
    if (c.staged) {
      auto global = tags_of(file).global;
      EXPECT_EQ(global, (std::vector<tarnwick::SimpleTag>{{"TITLE", "New"}}));
    }
  }
}

TEST(ProcessRemux, ShutdownDuringARemuxLeavesTheOriginal) {
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  make_slow_to_remux(file);
  std::string original = read_file(file);

  LiveCli cli(box);
  identify_in(cli, file);
  cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0})})}}));
  cli.send(call("process", {{"onEvent", channel_arg(2)}}));
  // Without this event the input might be closed before mkvmerge had started, and the untouched
  // original would prove nothing.
  ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
  cli.close_input();  // the harness runs the shutdown steps: cancel, close the job, wait
  Json done = cli.event_on(2, [](const Json& e) { return e["type"] == "done"; });
  EXPECT_EQ(cli.finish(), 0);

  // Stopped, the file is neither done nor failed: left as it was.
  EXPECT_EQ(done["error_count"], 0);
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  EXPECT_TRUE(fs::is_empty(box.temp.path()));
}

// A hard kill leaves no chance to clean up, so leftovers in two places are followed: the options
// file in the temporary folder, which any start removes, and the unfinished output beside the
// original, which goes when a later run works in that folder.
TEST(ProcessRemux, KilledHarnessLeavesTheOriginalAndTheNextRunSweeps) {
  Sandbox box;
  fs::path file = box.media / "a.mkv", other = box.media / "b.mkv";
  make_slow_to_remux(file);
  make_media(other, MediaSpec{});
  std::string original = read_file(file);

  pid_t killed = 0;
  {
    LiveCli cli(box);
    identify_in(cli, file);
    cli.send(call("set_selections", {{"selections", Json::array({selection(0, file, {0})})}}));
    cli.send(call("process", {{"onEvent", channel_arg(2)}}));
    ASSERT_FALSE(cli.event_on(2, remuxing).is_null());
    killed = cli.pid();
    cli.kill_hard();
  }
  std::string leftover = "a.tarnwick-" + std::to_string(killed) + "-0.tmp.mkv";
  // mkvmerge dies with the harness; give the kernel a moment to deliver it.
  // ("[a]" keeps pgrep from finding the shell that runs it.)
  std::string still_writing = "pgrep -f '[a]" + leftover.substr(1) + "' >/dev/null";
  // pgrep returns 0 as long as some command line holds the file name. Fifty tries 100 ms apart
  // give mkvmerge about five seconds to go, and the loop ends at the first try that finds nothing.
  for (int i = 0; i < 50 && ::system(still_writing.c_str()) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(::system(still_writing.c_str()), 0) << "mkvmerge outlived the harness";
  EXPECT_EQ(read_file(file), original);
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", leftover, "b.mkv"}));
  // The options file mkvmerge was given stays until a start sweeps it: any
  // verb's, which reads no folder of media here.
  const std::string options = "tarnwick-options-" + std::to_string(killed) + "-1.json";
  EXPECT_EQ(names_in(box.temp.path()), std::vector<std::string>{options});
  TempDir empty;
  EXPECT_EQ(verb_errors_in(box, {"probe", empty.path().string()}), "");
  EXPECT_TRUE(fs::is_empty(box.temp.path())) << names_in(box.temp.path()).front();

  // Only b.mkv is given to the run, so it has probe index 0. Its single track is kept and just the
  // name changes, yet the leftover of a.mkv disappears from the shared folder while a.mkv itself
  // stays.
  auto done = process(box, {selection(0, other, {0}, {{"episode_stem", "c"}})}, other);
  ASSERT_EQ(done.results.size(), 1u);
  EXPECT_EQ(done.results[0]["status"], "ok");
  EXPECT_EQ(names_in(box.media.path()), (std::vector<std::string>{"a.mkv", "c.mkv"}));
}

// The stub exits with 0 in both modes, so the exit code cannot give the fault away; only the check
// of the written output keeps it from replacing the original.
TEST(ProcessRemux, FaultyOutputIsRejected) {
  StubbedTools tools;
  // mkvmerge succeeds, but its output has lost the kept audio track, or a
  // seek head entry that points astray.
  struct Case {
    const char* mode;
    std::string message_start, message_end;
  };
  const Case cases[] = {
      {"no-audio", "remux check failed: expected 2 tracks, found 1; the original was kept", ""},
      {"astray-seek", "remux check failed: the seek head's entry for ", "; the original was kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox box;
    box.program = tools.program();
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);
    std::string original = read_file(file);

    auto done = process(box, {selection(0, file, {0, 1})}, {}, std::string("env TARNWICK_TEST_MKVMERGE=") + c.mode);

    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0]["status"], "error");
    ASSERT_EQ(done.messages["errors"].size(), 1u);
    std::string message = done.messages["errors"][0]["message"];
    EXPECT_TRUE(message.starts_with(c.message_start) && message.ends_with(c.message_end)) << message;
    EXPECT_EQ(read_file(file), original);
    EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
  }
}

namespace {

// What a file's users see of it besides its bytes.
struct Access {
  mode_t mode;
  uid_t owner;
  gid_t group;
  std::map<std::string, std::string> attributes;
  bool operator==(const Access&) const = default;
};
// Lets a failed comparison print both sides: the mode in octal, and each attribute by name and
// size, since a value may be binary.
std::ostream& operator<<(std::ostream& out, const Access& a) {
  out << std::oct << a.mode << std::dec << " " << a.owner << ":" << a.group;
  for (const auto& [name, value] : a.attributes) out << " " << name << "(" << value.size() << " bytes)";
  return out;
}

Access access_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes
  // 0640.
  Access access{info.st_mode & 07777, info.st_uid, info.st_gid, {}};
  char names[4096];
  // The names come back to back, each ended by a zero byte. user.origin has 11 characters, so the
  // next name starts 12 bytes on. A failed call returns -1 and the loop is not entered.
  ssize_t length = ::listxattr(file.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t size = ::getxattr(file.c_str(), names + at, value, sizeof value);
    access.attributes[names + at] = std::string(value, static_cast<size_t>(std::max<ssize_t>(size, 0)));
  }
  return access;
}

// A POSIX access list in the kernel's form: the owner may read and write,
// user 1234 and the group may read, others nothing.
std::string access_list() {
  // After the four-byte version come five entries of 2 + 2 + 4 bytes, 44 bytes in all.
  std::string bytes;
  auto put = [&](uint32_t value, int size) {
    // Lowest byte first, whatever the machine's own order: 1234 is 0x04D2, written in four bytes
    // as D2 04 00 00.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(2, 4);  // version
  const uint32_t kAny = 0xFFFFFFFF;
  for (auto [tag, perm, id] : {std::tuple{0x01u, 6u, kAny}, {0x02u, 4u, 1234u}, {0x04u, 4u, kAny},
                               {0x10u, 4u, kAny}, {0x20u, 0u, kAny}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}

}  // namespace

// A remux puts a new file in place, which by itself would belong to the running user and have a
// default mode and none of the attributes.
TEST(ProcessRemux, TheOutputKeepsTheOriginalsModeOwnerAndAttributes) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;  // root only
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  const Case cases[] = {
      {"private to its owner", 0600, false, {}},
      {"another owner, group readable", 0640, true, {}},
      {"an extended attribute and an access list", 0640, false,
       {{"user.origin", "library manager"}, {"system.posix_acl_access", access_list()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && !root) {
      std::cout << "skipped \"" << c.what << "\": giving a file another owner needs root\n";
      continue;
    }
    Sandbox box;
    fs::path file = box.media / "a.mkv";
    MediaSpec layout;
    layout.audio = {track("eng"), track("jpn")};
    make_media(file, layout);
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), 1234, 2345), 0);
    }
    bool attributes_held = true;
    for (const auto& [name, value] : c.attributes)
      attributes_held &= ::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
    if (!attributes_held) {
      std::cout << "skipped \"" << c.what << "\": the temporary folder's file system holds no such attributes\n";
      continue;
    }
    // Set last, because a change of owner can clear mode bits and an access list rewrites the
    // group bits.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const Access before = access_of(file);
    // A different inode afterwards proves that a new file is in place; on the old one the
    // comparison of access would hold without any work.
    const ino_t inode = inode_of(file);

    auto done = process(box, {selection(0, file, {0, 1})});

    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0]["status"], "ok") << done.messages;
    EXPECT_NE(inode_of(file), inode) << "not remuxed";
    EXPECT_EQ(identify(file)["tracks"].size(), 2u);
    EXPECT_EQ(access_of(file), before);
  }
}

// The folder is open to everyone and the file is readable, so the ordinary user could do the remux
// but not give the result to root. That has to be found out before the work is done.
TEST(ProcessRemux, AnOwnerThatCannotBeKeptIsRefusedBeforeTheRemux) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another owner is made by root";
  if (::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
  Sandbox box;
  fs::path file = box.media / "a.mkv";
  MediaSpec layout;
  layout.audio = {track("eng"), track("jpn")};
  make_media(file, layout);
  // Root's file in a folder everyone may write to, remuxed by an ordinary user.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // The harness writes to its temporary and data folders too, and it will run as a user who does
  // not own them.
  for (const auto* dir : {&box.media, &box.temp, &box.data_home}) fs::permissions(dir->path(), fs::perms::all);
  const std::string bytes = read_file(file);

  auto done = process(box, {selection(0, file, {0, 1})}, {}, "setpriv --reuid=65534 --regid=65534 --clear-groups");

  EXPECT_EQ(done.messages["errors"],
            Json::array({{{"path", file.string()},
                          {"message", "not remuxed: a new file could not keep its owner, mode and attributes (owner "
                                      "and group: Operation not permitted); the original was left as it is"}}}));
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(names_in(box.media.path()), std::vector<std::string>{"a.mkv"});
}
