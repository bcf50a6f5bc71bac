// Reading the tags document that `mkvextract tags` prints.
#include <gtest/gtest.h>

#include "probe/tags.hpp"

using namespace tarnwick;

namespace {

// The parts are inserted as they are, without escaping, so a case can pass markup or broken XML
// through them.
std::string tag(const std::string& targets, const std::string& simples) {
  return "<Tag><Targets>" + targets + "</Targets>" + simples + "</Tag>";
}
std::string simple(const std::string& name, const std::string& value) {
  return "<Simple><Name>" + name + "</Name><String>" + value + "</String></Simple>";
}
std::string tags(const std::string& body) { return "<?xml version=\"1.0\"?><Tags>" + body + "</Tags>"; }

// Spells out the expected tag; an empty type means that no usable target type was given.
DeliveredTag delivered(std::optional<uint32_t> type, std::vector<SimpleTag> simple_tags) {
  return DeliveredTag{type, std::move(simple_tags)};
}

}  // namespace

TEST(TagsReader, ReadsWhatMkvextractPrints) {
  // As mkvextract writes it: a byte-order mark, a commented-out document
  // type, statistics per track, the global tag with empty targets.
  const std::string document =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<!-- <!DOCTYPE Tags SYSTEM \"matroskatags.dtd\"> -->\n"
      "<Tags>\n"
      "  <Tag>\n    <Targets>\n      <TrackUID>13596470883266929526</TrackUID>\n    </Targets>\n"
      "    <Simple>\n      <Name>BPS</Name>\n      <String>13176</String>\n    </Simple>\n"
      "    <Simple>\n      <Name>NUMBER_OF_FRAMES</Name>\n      <String>5</String>\n    </Simple>\n"
      "  </Tag>\n"
      "  <Tag>\n    <Targets />\n"
      "    <Simple>\n      <Name>TITLE</Name>\n      <String> A &amp; B &#x263A; </String>\n"
      "      <TagLanguageIETF>und</TagLanguageIETF>\n    </Simple>\n"
      "    <Simple>\n      <Name>DATE_RELEASED</Name>\n      <String>2020-01-02</String>\n    </Simple>\n"
      "  </Tag>\n"
      "  <Tag>\n    <Targets>\n      <TargetTypeValue>30</TargetTypeValue>\n    </Targets>\n"
      "    <Simple>\n      <Name>TITLE</Name>\n      <String>Chapter B</String>\n    </Simple>\n"
      "  </Tag>\n"
      "</Tags>\n";
  TagsRead read = parse_tags_document(document);
  // The track-bound tag is not delivered; its frame count goes into the map below, and its BPS
  // entry appears nowhere. The title loses its outer blanks, and its references are decoded.
  EXPECT_EQ(read.tags, (std::vector<DeliveredTag>{
                           delivered(std::nullopt, {{"TITLE", "A & B \u263A"}, {"DATE_RELEASED", "2020-01-02"}}),
                           delivered(30, {{"TITLE", "Chapter B"}})}));
  // This track UID is larger than a signed 64-bit number can hold, so it must be read as unsigned.
  EXPECT_EQ(read.frames, (std::map<uint64_t, uint64_t>{{13596470883266929526ull, 5}}));
  // The index counts delivered tags only, so the global tag is at 0 although it comes second in
  // the document.
  EXPECT_EQ(global_tag_index(read.tags), 0u);
}

// Each case gives a document, the tags to be delivered and the frame counts by track UID. Both
// results are checked every time, so a tag that ends up in the wrong one fails.
TEST(TagsReader, RulesOfTheStateTable) {
  struct Case {
    const char* what;
    std::string document;
    std::vector<DeliveredTag> tags;
    std::map<uint64_t, uint64_t> frames;
  };
  // Numbers may have a plus sign and blanks around them, so +7 and 7 are the same UID and the
  // later count of 2 replaces 1. A number that cannot be read, such as 12a or a target type of
  // 4294967296, is treated as absent, and reading goes on. An open and close pair with nothing
  // inside delivers a tag, but a self-closed Tag does not. In the split text the first piece, x,
  // is the value and y is dropped. After a mismatched end tag the earlier tags and counts are
  // kept.
  const std::vector<Case> cases = {
      {"frame count of a track-bound tag", tags(tag("<TrackUID>123</TrackUID>", simple("NUMBER_OF_FRAMES", "4567"))),
       {}, {{123, 4567}}},
      {"frame count that is not a number", tags(tag("<TrackUID>123</TrackUID>", simple("NUMBER_OF_FRAMES", "12a"))),
       {}, {}},
      {"later entry for the same UID wins",
       tags(tag("<TrackUID>7</TrackUID>", simple("NUMBER_OF_FRAMES", "1")) +
            tag("<TrackUID>+7</TrackUID>", simple("NUMBER_OF_FRAMES", " +2 "))),
       {}, {{7, 2}}},
      {"UID that is not a number", tags(tag("<TrackUID>x</TrackUID>", simple("NUMBER_OF_FRAMES", "3"))), {}, {}},
      {"String before Name records nothing",
       tags("<Tag><Simple><String>v</String><Name>TITLE</Name></Simple></Tag>"), {delivered(std::nullopt, {})}, {}},
      {"empty tag is delivered", tags("<Tag></Tag>"), {delivered(std::nullopt, {})}, {}},
      {"target type value with plus, and too large",
       tags(tag("<TargetTypeValue>+70</TargetTypeValue>", "") + tag("<TargetTypeValue>4294967296</TargetTypeValue>", "")),
       {delivered(70, {}), delivered(std::nullopt, {})}, {}},
      {"chapter-bound tag is delivered like an untargeted one",
       tags(tag("<ChapterUID>9</ChapterUID>", simple("TITLE", "c"))), {delivered(std::nullopt, {{"TITLE", "c"}})}, {}},
      {"empty elements are ignored",
       tags("<Tag><Targets><TrackUID/></Targets><Simple><Name>A</Name><String/></Simple>" + simple("B", "b") +
            "</Tag><Tag/>"),
       {delivered(std::nullopt, {{"B", "b"}})}, {}},
      {"CDATA, comments and instructions are skipped; a comment splits a text",
       tags(tag("", "<Simple><Name>A</Name><String><![CDATA[cdata]]>x<!-- c -->y</String></Simple>" +
                        simple("B<?pi ?>", "b"))),
       {delivered(std::nullopt, {{"A", "x"}, {"B", "b"}})}, {}},
      {"nested simple tags join the same list",
       tags(tag("", "<Simple><Name>A</Name><String>a</String>" + simple("B", "b") + "</Simple>" + simple("C", "c"))),
       {delivered(std::nullopt, {{"A", "a"}, {"B", "b"}, {"C", "c"}})}, {}},
      {"white-space-only text is not a value",
       tags(tag("", "<Simple><Name>A</Name><String> \t\r\n</String></Simple>")), {delivered(std::nullopt, {})}, {}},
      {"letter case of names matters", tags("<tag>" + simple("A", "a") + "</tag>" + tag("", simple("B", "b"))),
       {delivered(std::nullopt, {{"B", "b"}})}, {}},
      {"a document cut off inside a tag drops the open tag",
       "<Tags>" + tag("", simple("A", "a")) + "<Tag><Targets/>" + simple("B", "b"),
       {delivered(std::nullopt, {{"A", "a"}})}, {}},
      {"a mismatched end tag stops the reading",
       tags(tag("", simple("A", "a")) + tag("<TrackUID>5</TrackUID>", simple("NUMBER_OF_FRAMES", "6")) +
            "<Tag><Simple></Name></Simple></Tag>" + tag("", simple("C", "c"))),
       {delivered(std::nullopt, {{"A", "a"}})}, {{5, 6}}},
      {"not XML at all", "frames: 5", {}, {}},
  };
  for (const auto& c : cases) {
    TagsRead read = parse_tags_document(c.document);
    EXPECT_EQ(read.tags, c.tags) << c.what;
    EXPECT_EQ(read.frames, c.frames) << c.what;
  }
}

// The first match in document order wins, with no preference between the two kinds: in the first
// list the tag of type 50 stands before the untargeted one and gives 1. Types 30 and 70 never
// qualify, so a list with nothing else gives no index.
TEST(TagsReader, GlobalTagIsTheFirstUntargetedOrFifty) {
  EXPECT_EQ(global_tag_index({delivered(70, {}), delivered(50, {}), delivered(std::nullopt, {})}), 1u);
  EXPECT_EQ(global_tag_index({delivered(30, {}), delivered(std::nullopt, {})}), 1u);
  EXPECT_EQ(global_tag_index({delivered(70, {})}), std::nullopt);
  EXPECT_EQ(global_tag_index({}), std::nullopt);
}

// Fully expanded, either document would be 10^12 bytes.
TEST(TagsReader, EntityBombsEndQuicklyWithWhatWasComplete) {
  std::string declarations = "<!DOCTYPE Tags [<!ENTITY a0 \"laugh\">";
  // Each entity is ten references to the one before, so a1 stands for ten copies of a0, a2 for a
  // hundred, and a12 for 10^12. The document itself stays small, as only the references are
  // written out.
  for (int i = 1; i <= 12; ++i) {
    std::string previous = "&a" + std::to_string(i - 1) + ";";
    std::string value;
    for (int k = 0; k < 10; ++k) value += previous;
    declarations += "<!ENTITY a" + std::to_string(i) + " \"" + value + "\">";
  }
  declarations += "]>";
  // A complete tag placed before the entity is used, to show that what was read up to then is
  // kept.
  const std::string before = tag("", simple("A", "a"));
  // Here the reference stands in the text of a value, with another complete tag after it to show
  // whether reading goes on.
  const std::string in_content = declarations + "<Tags>" + before + tag("", simple("B", "&a12;")) +
                                 tag("", simple("C", "c")) + "</Tags>";
  // Here the reference stands in an attribute, so it is met while the start tag itself is being
  // read.
  const std::string in_attribute =
      declarations + "<Tags>" + before + "<Tag x=\"&a12;\">" + simple("B", "b") + "</Tag></Tags>";

  TagsRead content = parse_tags_document(in_content);
  // The text holding the unexpanded reference is skipped; the run goes on.
  EXPECT_EQ(content.tags, (std::vector<DeliveredTag>{delivered(std::nullopt, {{"A", "a"}}),
                                                     delivered(std::nullopt, {}),
                                                     delivered(std::nullopt, {{"C", "c"}})}));
  // Unlike the reference in text, this one ends the reading: the tag that carries the attribute is
  // not delivered, not even with its B entry, and only the tag before it remains.
  TagsRead attribute = parse_tags_document(in_attribute);
  EXPECT_EQ(attribute.tags, (std::vector<DeliveredTag>{delivered(std::nullopt, {{"A", "a"}})}));
}
