/*
 * Pins down how paths are read without touching the disk: which names count as media, where stem
 * and extension divide, when two paths are the same, and how a name is turned into text or
 * refused. The helpers are pure functions that share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "core/file_names.hpp"

using namespace tarnwick;

TEST(FileNames, WantedMediaByExtensionOnly) {
  struct Case { const char* path; bool wanted; };
  // Only the last extension counts, in any letter case, so "c.mkv.part" is out. A leading dot
  // starts a hidden name, not an extension, hence "/v/.mkv" has none.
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
  // The root has no file name, which is reported as no stem and not as an empty one.
  EXPECT_EQ(stem_of("/"), std::nullopt);
}

TEST(FileNames, SamePathComparesComponentsExactly) {
  EXPECT_TRUE(same_path("/a/b.mkv", "/a/b.mkv"));
  // Repeated slashes vanish when a path is split into components, though the two texts differ.
  EXPECT_TRUE(same_path("/a//b.mkv", "/a/b.mkv"));
  EXPECT_FALSE(same_path("/a/b.mkv", "/a/B.mkv"));
  EXPECT_FALSE(same_path("/a/b.mkv", "/a/b.MKV"));
}

TEST(FileNames, PathTextReplacesInvalidBytes) {
  // A lone E9 byte is not valid UTF-8 and becomes the replacement character.
  EXPECT_EQ(path_text("/v/caf\xE9.mkv"), "/v/caf\uFFFD.mkv");
  EXPECT_EQ(path_text("/v/caf\u00e9.mkv"), "/v/caf\u00e9.mkv");
}

TEST(FileNames, PlainFileNamesStayInTheirFolder) {
  for (const char* name : {"Show S01E02", "a.b", ".hidden", "caf\u00e9", "@Home", "--x"})
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  // The explicit length keeps the zero byte inside the last name; a plain literal would end at "a"
  // and be accepted.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x", "/abs/x", "sub/x", "x/", std::string("a\0b", 3)})
    EXPECT_FALSE(is_plain_file_name(name)) << name;
}
