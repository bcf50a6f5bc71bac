/*
 * Turns a MediaSpec into a real file by building command lines and running them through
 * run_checked, which the reading helpers use as well. An ".mp4" comes from ffmpeg in one step; any
 * other extension takes the Matroska path, where ffmpeg makes a base file for video and audio,
 * mkvmerge adds subtitles, names and flags, and mkvpropedit writes global tags last. Intermediate
 * files live in a TempDir that lasts until make_media returns.
 */
#include "support/media.hpp"

#include "process/tags_file.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/files.hpp"

extern char** environ;

namespace testing_support {

using tarnwick::Json;

namespace {

// SubRip time text: 61500 gives "00:01:01,500". The hour is fixed at 00, so it holds for times
// under an hour.
std::string timestamp(int millis) {
  char text[32];
  std::snprintf(text, sizeof text, "00:%02d:%02d,%03d", millis / 60000, millis / 1000 % 60, millis % 1000);
  return text;
}

// ffmpeg: a tiny video (when wanted) and one sine tone per audio track.
void make_audio_video(const fs::path& out, const MediaSpec& layout, bool mp4) {
  std::string seconds = std::to_string(layout.seconds);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  if (layout.video) {
    argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=" + seconds});
  }
  // Each track gets its own pitch: 300 Hz for the first, 400 Hz for the second, and so on.
  for (size_t i = 0; i < layout.audio.size(); ++i) {
    argv.insert(argv.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=" + std::to_string(300 + 100 * i) + ":sample_rate=8000:duration=" + seconds});
  }
  size_t inputs = (layout.video ? 1 : 0) + layout.audio.size();
  if (mp4) {
    // Subtitle files become inputs after the video and audio ones. With video, two audio tracks
    // and one subtitle, inputs 0 to 2 are generated and input 3 is the SubRip file.
    for (size_t i = 0; i < layout.subtitles.size(); ++i) {
      fs::path srt = out.parent_path() / ("sub" + std::to_string(i) + ".srt");
      write_file(srt, layout.subtitles[i].srt.empty() ? srt_events(2) : layout.subtitles[i].srt);
      argv.insert(argv.end(), {"-i", srt.string()});
    }
  }
  size_t all_inputs = inputs + (mp4 ? layout.subtitles.size() : 0);
  // Without explicit maps ffmpeg would pick just one stream of each type; mapping the inputs in
  // turn keeps all tracks, in the layout's order.
  for (size_t i = 0; i < all_inputs; ++i) argv.insert(argv.end(), {"-map", std::to_string(i)});
  if (layout.video) argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (!layout.audio.empty()) argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "32k"});
  if (mp4) {
    if (!layout.subtitles.empty()) argv.insert(argv.end(), {"-c:s", "mov_text"});
    // The index in "s:a:0" counts within the stream type, so it matches the position in
    // `layout.audio` whether or not there is video.
    for (size_t i = 0; i < layout.audio.size(); ++i)
      if (!layout.audio[i].language.empty())
        argv.insert(argv.end(), {"-metadata:s:a:" + std::to_string(i), "language=" + layout.audio[i].language});
    for (size_t i = 0; i < layout.subtitles.size(); ++i)
      if (!layout.subtitles[i].language.empty())
        argv.insert(argv.end(), {"-metadata:s:s:" + std::to_string(i), "language=" + layout.subtitles[i].language});
    if (layout.title) argv.insert(argv.end(), {"-metadata", "title=" + *layout.title});
  }
  argv.push_back(out.string());
  run_checked(argv);
}

// mkvmerge options for track 0 of the next input (or track `id`).
std::vector<std::string> track_options(const TrackSpec& track, const std::string& id) {
  std::vector<std::string> options;
  if (!track.language.empty()) options.insert(options.end(), {"--language", id + ":" + track.language});
  if (track.name) options.insert(options.end(), {"--track-name", id + ":" + *track.name});
  // Writes an explicit 0 as well as 1, so a flag that is off does not depend on mkvmerge's own
  // choice. Only the default flag may be left out, when the track gives none.
  auto flag = [&](bool on, const char* option) {
    options.insert(options.end(), {option, id + ":" + (on ? "1" : "0")});
  };
  flag(track.forced, "--forced-display-flag");
  flag(track.hearing_impaired, "--hearing-impaired-flag");
  flag(track.text_descriptions, "--text-descriptions-flag");
  flag(track.commentary, "--commentary-flag");
  if (track.default_track) flag(*track.default_track, "--default-track-flag");
  for (const auto& option : track.flags_set) flag(true, option.c_str());
  return options;
}

void make_matroska(const fs::path& path, const MediaSpec& layout, const fs::path& scratch) {
  std::vector<std::string> argv = {"mkvmerge", "--quiet", "-o", path.string()};
  if (layout.title) argv.insert(argv.end(), {"--title", *layout.title});
  if (layout.video || !layout.audio.empty()) {
    fs::path base = scratch / "base.mkv";
    make_audio_video(base, layout, false);
    // Track ids are those of base.mkv: video takes 0 when present, so audio starts at 1, otherwise
    // at 0. mkvmerge applies such options to the next file named, so they go in before it.
    size_t id = layout.video ? 1 : 0;
    for (const auto& audio : layout.audio) {
      auto options = track_options(audio, std::to_string(id++));
      argv.insert(argv.end(), options.begin(), options.end());
    }
    argv.push_back(base.string());
  }
  for (size_t i = 0; i < layout.subtitles.size(); ++i) {
    const auto& subtitle = layout.subtitles[i];
    fs::path srt = scratch / ("sub" + std::to_string(i) + ".srt");
    write_file(srt, subtitle.srt.empty() ? srt_events(2) : subtitle.srt);
    // A SubRip file holds a single track, so its id is 0 whatever its place in the output.
    auto options = track_options(subtitle, "0");
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(srt.string());
  }
  run_checked(argv);
  // mkvpropedit edits an existing file in place, so this has to follow the mux.
  if (!layout.global_tags.empty()) {
    fs::path tags = scratch / "global.xml";
    write_file(tags, global_tags_xml(layout.global_tags));
    run_checked({"mkvpropedit", "--quiet", path.string(), "--tags", "global:" + tags.string()});
  }
}

}  // namespace

std::string srt_events(int count, int first_second) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // srt_events(2, 5) numbers its events 1 and 2 and starts them at 5 s and 6 s; the first runs
    // from 00:00:05,000 to 00:00:05,500.
    int start = (first_second + i) * 1000;
    text += std::to_string(i + 1) + "\n" + timestamp(start) + " --> " + timestamp(start + 500) + "\nLine " +
            std::to_string(i + 1) + "\n\n";
  }
  return text;
}

void make_media(const fs::path& path, const MediaSpec& layout) {
  TempDir scratch;
  std::string extension = path.extension().string();
  if (extension == ".mp4") {
    // make_audio_video writes its SubRip files beside its output, so the file is made in scratch
    // and copied, which keeps them out of the test's folder.
    make_audio_video(scratch / "out.mp4", layout, true);
    fs::create_directories(path.parent_path());
    fs::copy_file(scratch / "out.mp4", path, fs::copy_options::overwrite_existing);
  } else {
    fs::create_directories(path.parent_path());
    make_matroska(path, layout, scratch.path());
  }
}

Json identify(const fs::path& path) {
  return Json::parse(run_checked({"mkvmerge", "--identify", "--identification-format", "json", path.string()}));
}

std::vector<std::string> audio_languages(const fs::path& path) {
  std::vector<std::string> languages;
  // Held in a named variable because `at` returns a reference into it; looping directly over a
  // temporary's member could leave that reference dangling.
  const tarnwick::Json identified = identify(path);
  for (const auto& track : identified.at("tracks"))
    if (track.at("type") == "audio") languages.push_back(track.at("properties").value("language", ""));
  return languages;
}

std::string extract_tags(const fs::path& path) { return run_checked({"mkvextract", "tags", path.string()}); }

std::string global_tags_xml(const std::vector<std::pair<std::string, std::string>>& simple_tags) {
  // Only the simple tags are filled in; the rest of the tag keeps its start values.
  tarnwick::DeliveredTag global;
  for (const auto& [name, value] : simple_tags) global.simple_tags.push_back({name, value});
  return tarnwick::tags_document({global});
}

std::string run_checked(const std::vector<std::string>& argv) {
  TempDir scratch;
  // Output goes to files rather than pipes, so a tool that writes a lot to both streams cannot
  // block on a full pipe while this process waits for it.
  fs::path out_file = scratch / "stdout", err_file = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // posix_spawnp wants non-const pointers; these point into `argv`, which outlives the call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error(argv[0] + ": cannot start");
  int status = 0;
  // A signal can interrupt the wait before the child ends, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal counts as a failure too. The message carries both streams, since a tool may
  // report its errors on standard output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& arg : argv) command += arg + " ";
    throw std::runtime_error(command + "failed: " + read_file(err_file) + read_file(out_file));
  }
  return read_file(out_file);
}

}  // namespace testing_support
