/*
 * Checks how tags are merged with an edited title and date, written as XML and placed in a
 * temporary file. Tags that were read go through merge_tags, which applies the edits, and then
 * tags_document, which renders the result. prepare_tags_file ends in such a file on disk, which
 * remove_tags_file deletes. Whole documents and tag lists are compared, so order and white space
 * count as much as content. The last test builds its expected file content with tags_document and
 * so leans on the exact text pinned in the first.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "process/tags_file.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using Tags = std::vector<DeliveredTag>;

TEST(TagsWriter, WritesTheDocumentMkvToolNixReads) {
  // "]]>" would end a CDATA section early, so the value is split across two: one ends in "A]]",
  // the next starts with ">B". Names get entities instead. A tag without a level keeps an empty
  // Targets element, and one without entries is left out.
  Tags tags = {
      {50, {{"TITLE", "A]]>B"}, {"R&D <\"it's\">", ""}}},
      {std::nullopt, {{"ARTIST", "C"}}},
      {70, {}},
  };
  EXPECT_EQ(tags_document(tags),
            "<?xml version=\"1.0\"?>\n"
            "<Tags>\n"
            "  <Tag>\n"
            "    <Targets>\n"
            "      <TargetTypeValue>50</TargetTypeValue>\n"
            "    </Targets>\n"
            "    <Simple>\n"
            "      <Name>TITLE</Name>\n"
            "      <String><![CDATA[A]]]]><![CDATA[>B]]></String>\n"
            "    </Simple>\n"
            "    <Simple>\n"
            "      <Name>R&amp;D &lt;&quot;it&apos;s&quot;&gt;</Name>\n"
            "      <String><![CDATA[]]></String>\n"
            "    </Simple>\n"
            "  </Tag>\n"
            "  <Tag>\n"
            "    <Targets>\n"
            "    </Targets>\n"
            "    <Simple>\n"
            "      <Name>ARTIST</Name>\n"
            "      <String><![CDATA[C]]></String>\n"
            "    </Simple>\n"
            "  </Tag>\n"
            "</Tags>");
  EXPECT_EQ(tags_document({{50, {}}}), "<?xml version=\"1.0\"?>\n<Tags>\n</Tags>");
}

TEST(TagsWriter, MergesTitleAndDatesIntoTheGlobalTag) {
  using Value = std::optional<std::string>;
  struct Case {
    const char* what;
    Tags read;
    // Three meanings each: nullopt keeps what was read, an empty string removes it, other text
    // replaces it.
    Value title, date;
    Tags merged;
  };
  const Case cases[] = {
      {"only a date; a title elsewhere is not moved past the global one",
       {{std::nullopt, {{"TITLE", "A"}}}, {30, {{"TITLE", "B"}, {"ARTIST", "C"}}}},
       std::nullopt,
       "D",
       {{std::nullopt, {{"TITLE", "A"}, {"DATE_RELEASED", "D"}, {"DATE_RECORDED", "D"}}}, {30, {{"ARTIST", "C"}}}}},
      {"a 70 tag emptied by the move is dropped",
       {{70, {{"TITLE", "T"}}}},
       "U",
       std::nullopt,
       {{50, {{"TITLE", "U"}}}}},
      {"fragmented title and date gather in the global tag, first one wins",
       {{30, {{"DATE_RELEASED", "2001"}, {"TITLE", "X"}}}, {50, {{"ENCODER", "e"}}}, {70, {{"TITLE", "Y"}}}},
       std::nullopt,
       std::nullopt,
       {{50, {{"ENCODER", "e"}, {"DATE_RELEASED", "2001"}, {"TITLE", "X"}}}}},
      {"an empty title removes every title",
       {{50, {{"TITLE", "A"}, {"COMMENT", "c"}, {"TITLE", "B"}}}},
       "",
       std::nullopt,
       {{50, {{"COMMENT", "c"}}}}},
      {"an empty date removes both dates; a title replaces the first",
       {{50, {{"DATE_RECORDED", "1"}, {"TITLE", "A"}, {"DATE_RELEASED", "2"}, {"TITLE", "B"}}}},
       "N",
       "",
       {{50, {{"TITLE", "N"}, {"TITLE", "B"}}}}},
      {"nothing read", {}, "T", "2020", {{50, {{"TITLE", "T"}, {"DATE_RELEASED", "2020"}, {"DATE_RECORDED", "2020"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_tags(c.read, c.title, c.date), c.merged) << c.what;
  // Removing the only title empties the tag, so no Tag element is written.
  EXPECT_EQ(tags_document(merge_tags({{50, {{"TITLE", "A"}}}}, "", std::nullopt)),
            "<?xml version=\"1.0\"?>\n<Tags>\n</Tags>");
}

TEST(TagsWriter, PreparesNumberedFilesAndWarnsWhenTagsCannotBeRead) {
  testing_support::TempDir dir;
  auto job = std::make_shared<ChildJob>();
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 2; ++i) {
    // Nothing exists at the tool's path, so the launch fails. Preparing still succeeds, with a
    // warning and a file that holds the new title alone.
    auto prepared = prepare_tags_file(dir / "no-mkvextract", dir / "a.mkv", "T", std::nullopt, job);
    ASSERT_TRUE(std::holds_alternative<PreparedTags>(prepared));
    auto& tags = std::get<PreparedTags>(prepared);
    ASSERT_TRUE(tags.warning.has_value());
    EXPECT_TRUE(tags.warning->starts_with("existing tags could not be read (mkvextract launch failed: "))
        << *tags.warning;
    EXPECT_TRUE(tags.warning->ends_with("); tag data may have been overwritten")) << *tags.warning;
    EXPECT_EQ(testing_support::read_file(tags.path), tags_document({{50, {{"TITLE", "T"}}}}));
    paths.push_back(tags.path);
  }
  std::smatch first, second;
  // The match results point into these strings, so the names must outlive them.
  std::string names[2] = {paths[0].filename().string(), paths[1].filename().string()};
  std::regex pattern("tarnwick-tags-" + std::to_string(platform::current_process_id()) + "-([0-9]+)\\.xml");
  ASSERT_TRUE(std::regex_match(names[0], first, pattern)) << names[0];
  ASSERT_TRUE(std::regex_match(names[1], second, pattern)) << names[1];
  // Two calls in one process take consecutive numbers, which keeps their file names apart.
  EXPECT_EQ(std::stoull(second[1]), std::stoull(first[1]) + 1);
  EXPECT_EQ(paths[0].parent_path(), platform::temp_dir());
  for (const auto& path : paths) {
    remove_tags_file(path);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}
