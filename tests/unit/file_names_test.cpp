#include <gtest/gtest.h>

#include "core/file_names.hpp"

using namespace tarnwick;

TEST(FileNames, WantedMediaByExtensionOnly) {
  struct Case { const char* path; bool wanted; };
  for (auto [path, wanted] : std::initializer_list<Case>{
           {"/v/a.mkv", true}, {"/v/b.MP4", true}, {"/v/e.Mkv", true}, {"/v/c.mkv.part", false},
           {"/v/d.avi", false}, {"/v/.mkv", false}, {"/v/x.y.mp4", true}, {"/v/mkv", false},
           {"/v/..", false}, {"/v/", false}})
    EXPECT_EQ(is_wanted_media(path), wanted) << path;
}

TEST(FileNames, ExtensionAndStemKeepLetterCase) {
  EXPECT_EQ(extension_of("/tv/a.MKV"), "MKV");
  EXPECT_EQ(extension_of("/tv/noext"), std::nullopt);
  EXPECT_EQ(extension_of("/tv/.hidden"), std::nullopt);
  EXPECT_EQ(stem_of("/tv/The.Show.S1E2.mkv"), "The.Show.S1E2");
  EXPECT_EQ(stem_of("/tv/.hidden"), ".hidden");
  EXPECT_EQ(stem_of("/"), std::nullopt);
}

TEST(FileNames, EpisodeNameRule) {
  struct Case { const char* stem; const char* episode; };
  for (auto [stem, episode] : std::initializer_list<Case>{
           {"Show.s1e5.Pilot", "S01E05"},
           {"Chess1e2", "S01E02"},
           {"Movie", "Movie"},
           {"Movie (2001)", "Movie (2001)"},
           {"s99999999999e3", "S00E03"},
           {"s4294967296e1", "S00E01"},
           {"The.Show.S1E2", "S01E02"},
           {"S100E2000", "S100E2000"},
           {"Show.s02e13.1080p", "S02E13"},
           {"Class1e5", "S01E05"},
           {"se1 s2e", "se1 s2e"},
           {"ss3e4", "S03E04"},
           {"s\u0663e2", "S00E02"},       // an Arabic-Indic digit matches \d but reads as 0
           {"\u017f7e8", "S07E08"},       // the long s folds to s
           {".S01E08", ".S01E08"},        // a hidden file is left its own name, and stays hidden
           {"", ""}})
    EXPECT_EQ(episode_name_from_stem(stem), episode) << stem;
}

TEST(FileNames, SamePathComparesComponentsExactly) {
  EXPECT_TRUE(same_path("/a/b.mkv", "/a/b.mkv"));
  EXPECT_TRUE(same_path("/a//b.mkv", "/a/b.mkv"));
  EXPECT_FALSE(same_path("/a/b.mkv", "/a/B.mkv"));
  EXPECT_FALSE(same_path("/a/b.mkv", "/a/b.MKV"));
}

TEST(FileNames, PathTextReplacesInvalidBytes) {
  EXPECT_EQ(path_text("/v/caf\xE9.mkv"), "/v/caf\uFFFD.mkv");
  EXPECT_EQ(path_text("/v/caf\u00e9.mkv"), "/v/caf\u00e9.mkv");
}

TEST(FileNames, PlainFileNamesStayInTheirFolder) {
  for (const char* name : {"Show S01E02", "a.b", ".hidden", "caf\u00e9", "@Home", "--x"})
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x", "/abs/x", "sub/x", "x/", std::string("a\0b", 3)})
    EXPECT_FALSE(is_plain_file_name(name)) << name;
}
