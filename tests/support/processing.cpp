/*
 * Builds the JSON a processing run is driven with, runs it through the command line program in a
 * Sandbox and collects the replies. process() puts selections into process_script's command list,
 * hands that to run_cli and splits the outcome into events, results and messages. The other
 * helpers read tags, UIDs and inodes from files, or set up and recognise a remux under way.
 */
#include "support/processing.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "support/records.hpp"

namespace testing_support {

namespace fs = std::filesystem;
using tarnwick::Json;

Json selection(uint64_t index, const fs::path& input, std::vector<uint64_t> kept, Json changes) {
  Json value = {{"probe_index", index},  {"input_path", input.string()}, {"episode_stem", nullptr},
                {"title", ""},           {"title_staged", false},        {"date", nullptr},
                {"selected_track_ids", kept}, {"track_edits", Json::array()}};
  // Applied last, so a member in `changes` replaces the one above, and a new key is added.
  for (auto& [key, item] : changes.items()) value[key] = item;
  return value;
}

Json track_edit(uint64_t id, Json changes) {
  tarnwick::TrackEdit edit;
  edit.track_id = id;
  return track_edit_json(edit, changes);
}

std::string uid_of(const fs::path& file, size_t track) {
  // dump() gives the value's JSON text, so a numeric UID comes back as its digits.
  return identify(file)["tracks"][track]["properties"]["uid"].dump();
}

const Json& properties(const Json& identification, size_t track) {
  return identification["tracks"][track]["properties"];
}

FileTags tags_of(const fs::path& file) {
  auto read = tarnwick::parse_tags_document(extract_tags(file));
  FileTags tags;
  auto global = tarnwick::global_tag_index(read.tags);
  for (size_t i = 0; i < read.tags.size(); ++i) {
    // Without a global tag every tag lands in `others` and `global` stays empty.
    if (global && i == *global)
      tags.global = read.tags[i].simple_tags;
    else
      tags.others.push_back(read.tags[i]);
  }
  return tags;
}

std::vector<Json> process_script(const fs::path& scanned, const Json& selections) {
  // The order carries the run: files are scanned and probed before selections refer to them by
  // index, and results are read last. Channel 1 belongs to probing and channel 2 to processing,
  // which is why process() takes events(2).
  return {call("scan", {{"paths", {scanned.string()}}}),
          call("probe_files", {{"onEvent", channel_arg(1)}}),
          wait_for(1),
          call("set_selections", {{"selections", selections}}),
          call("process", {{"onEvent", channel_arg(2)}}),
          wait_for(2),
          call("get_process_results"),
          call("get_results")};
}

Processed process(const Sandbox& box, const std::vector<Json>& selections, const fs::path& scanned,
                  const std::string& prefix) {
  Processed out;
  Json list(selections);
  out.run = run_cli(process_script(scanned.empty() ? box.media.path() : scanned, list), box.data_home.path(),
                    box.cli(prefix));
  out.events = out.run.events(2);
  out.results = out.run.reply("get_process_results");
  out.messages = out.run.reply("get_results");
  return out;
}

void make_slow_to_remux(const fs::path& path) {
  // 120 s at 1000 frames a second is 120,000 frames, while 16x16 pictures keep the file small.
  run_checked({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "color=size=16x16:rate=1000:duration=120", "-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map",
               "1", "-c:v", "mpeg4", "-c:a", "aac", path.string()});
}

// Stops holding once the run counts its first file as done.
bool remuxing(const Json& event) { return event["type"] == "progress" && event["done"] == 0; }

std::string verb_errors_in(const Sandbox& box, const std::vector<std::string>& args) {
  const fs::path err = box.data_home / "verb.err";
  std::string command = "'" + box.cli().string() + "'";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " >/dev/null 2>'" + err.string() + "'";
  // Only a failure to launch the shell fails the test; the verb's own exit status is not checked,
  // so a verb expected to fail can be used.
  EXPECT_NE(std::system(command.c_str()), -1);
  return read_file(err);
}

ino_t inode_of(const fs::path& file) {
  struct stat info {};
  // 0 stands for a file that cannot be read by stat.
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace testing_support
