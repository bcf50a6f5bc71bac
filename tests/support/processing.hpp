#pragma once
// Processing runs through tarnwick-cli on small files: the selections and
// edits the window would send, and what the run then reports.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "probe/tags.hpp"
#include "support/cli.hpp"
#include "support/live_cli.hpp"
#include "support/media.hpp"

namespace testing_support {

// A selection of file `index` keeping `kept`; `changes` overrides any member.
tarnwick::Json selection(uint64_t index, const std::filesystem::path& input, std::vector<uint64_t> kept,
                         tarnwick::Json changes = tarnwick::Json::object());

// An edit of track `id` that clears its roles and leaves the rest; `changes`
// overrides any member.
tarnwick::Json track_edit(uint64_t id, tarnwick::Json changes = tarnwick::Json::object());

// A track with `change` made to it.
template <class Change>
TrackSpec track(std::string language, std::optional<std::string> name, Change change) {
  TrackSpec layout = track(std::move(language), std::move(name));
  change(layout);
  return layout;
}

// The UID of the file's track, as the identification writes it.
std::string uid_of(const std::filesystem::path& file, size_t track);

const tarnwick::Json& properties(const tarnwick::Json& identification, size_t track);

// The file's tags as the tags reader delivers them: the global tag's simple
// tags, and every other tag.
struct FileTags {
  std::vector<tarnwick::SimpleTag> global;
  std::vector<tarnwick::DeliveredTag> others;
};
FileTags tags_of(const std::filesystem::path& file);

// Scan, identify, select, process and read what the run stored.
struct Processed {
  CliRun run;
  std::vector<tarnwick::Json> events;
  tarnwick::Json results;
  tarnwick::Json messages;
};

std::vector<tarnwick::Json> process_script(const std::filesystem::path& scanned, const tarnwick::Json& selections);

// The run over `scanned` (the sandbox's media folder when empty); `prefix`
// goes before the harness's command line ("env NAME=value").
Processed process(const Sandbox& box, const std::vector<tarnwick::Json>& selections,
                  const std::filesystem::path& scanned = {}, const std::string& prefix = "");

// Many tiny frames: mkvmerge needs a few seconds for it, long enough to act
// while it runs.
void make_slow_to_remux(const std::filesystem::path& path);

// A progress event of the first file's remux.
bool remuxing(const tarnwick::Json& event);

ino_t inode_of(const std::filesystem::path& file);

// A verb of tarnwick-cli in `box` (its temporary and state folders): what it
// wrote on standard error.
std::string verb_errors_in(const Sandbox& box, const std::vector<std::string>& args);

}  // namespace testing_support
