/*
 * Runs the sidecar naming rules against a JSON case table: reading one name beside its video,
 * picking a video's sidecars from a list of names, and finding the video a sidecar belongs to.
 * Each result is turned into JSON and compared with the table's, where null stands for no match.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/file_names.hpp"
#include "core/json.hpp"
#include "probe/sidecar_names.hpp"

using namespace tarnwick;

namespace {

Json case_table() {
  std::ifstream input(std::string(TARNWICK_SOURCE_ROOT) + "/tests/cases/sidecar_names.json");
  return Json::parse(input);
}

// Null where the name isn't a sidecar of the video. Missing texts become null as well, so they
// stay apart from empty ones.
Json to_case_json(const std::optional<SidecarName>& read) {
  if (!read) return nullptr;
  auto optional = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  return Json{{"track_type", read->track_type}, {"language", optional(read->language)},
              {"forced", read->forced},         {"hearing_impaired", read->hearing_impaired},
              {"default_track", read->default_track}, {"commentary", read->commentary},
              {"name", optional(read->name)}};
}

}  // namespace

// The cases live in a file the pages' tests read too.
TEST(SidecarNames, ReadLikeMediaServers) {
  const Json table = case_table();
  // With no cases the loop would pass without checking anything.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    std::string video = c.at("video");
    // The video goes in as its stem, the sidecar with its extension.
    auto read = read_sidecar_name(name_stem(video), c.at("file").get<std::string>());
    EXPECT_EQ(to_case_json(read), c.at("sidecar")) << c.at("what");
  }
}

TEST(SidecarNames, PairedWithTheirVideo) {
  const Json table = case_table();
  for (const auto& c : table.at("pairings")) {
    // Compared as an array, so the order of the sidecars counts.
    auto found = sidecars_among(c.at("video").get<std::string>(), c.at("names").get<std::vector<std::string>>());
    EXPECT_EQ(Json(found), c.at("sidecars")) << c.at("what");
  }
}

TEST(SidecarNames, AnArrivingSidecarNamesItsVideo) {
  const Json table = case_table();
  for (const auto& c : table.at("videos_of_sidecars")) {
    auto video = video_of_sidecar(c.at("sidecar").get<std::string>(), c.at("names").get<std::vector<std::string>>());
    EXPECT_EQ(video ? Json(*video) : Json(nullptr), c.at("video")) << c.at("what");
  }
}
