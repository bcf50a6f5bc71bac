/*
 * Checks how window positions and preferences are read from text, written back and validated. The
 * two readers treat bad input differently: parse_settings falls back to a default Settings, while
 * read_preferences returns a fault text. The file tests save and load in a temporary folder, then
 * put a pipe, an endless device, a folder and an oversized file where the settings would be.
 * Results are mostly compared as whole values, so an unexpected change in another member fails a
 * case too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings.hpp"
#include "support/files.hpp"

using namespace tarnwick;
using testing_support::TempDir;

namespace {
// Fills Settings by position, so the parameters must keep the order of its members: main window x
// and y, then streams window x and y.
Settings make(std::optional<int32_t> x, std::optional<int32_t> y, std::optional<int32_t> sx,
              std::optional<int32_t> sy, Preferences preferences = {}) {
  return Settings{x, y, sx, sy, preferences};
}
const Preferences kMarked{.mark_original = true};
}  // namespace

TEST(Settings, ReadingRules) {
  // The expected result wherever the text is refused as a whole.
  const Settings none;
  // Positions must be written as integers that fit int32_t: -2147483648 is read, -2147483649 and
  // 3000000000 are not, and 1.0 and 1e3 are refused for their form. Words must match in case, so
  // "Edit" is refused, and Originals::remove is spelled "delete" in the file.
  struct Case { const char* text; Settings expected; };
  // One bad known member discards the good ones with it: window_x 1 beside mark_original 1 gives
  // the defaults, not a lone x. Unknown members are passed over and a null position is simply
  // unset. An array is read as the four positions in order, and only with exactly four entries. A
  // repeated member, text after the object or a byte that isn't UTF-8 refuses the whole text.
  for (const auto& [text, expected] : std::initializer_list<Case>{
           {R"({"window_x":10,"window_y":20,"streams_window_x":-5,"streams_window_y":7})", make(10, 20, -5, 7)},
           {R"({"window_x": 1})", make(1, {}, {}, {})},
           {R"({"window_x": 1, "mark_original": true})", make(1, {}, {}, {}, kMarked)},
           {R"({"mark_original": null})", none},
           {R"({"hard_links": "edit"})", make({}, {}, {}, {}, {.hard_links = HardLinks::edit})},
           {R"({"hard_links": "Edit"})", none},
           {R"({"hard_links": true})", none},
           {R"({"originals": "delete"})", make({}, {}, {}, {}, {.originals = Originals::remove})},
           {R"({"originals": "remove"})", none},
           {R"({"window_x": 1, "mark_original": 1})", none},
           {R"({"streams_window_y":2,"window_x":null,"extra":{"deep":[1,"a",true]}})", make({}, {}, {}, 2)},
           {R"([1, 2, 3, 4])", make(1, 2, 3, 4)},
           {R"([1, null, 3, 4])", make(1, {}, 3, 4)},
           {R"([1, 2, 3])", none},
           {R"([1, 2, 3, 4, 5])", none},
           {R"({"window_x": 1e3})", none},
           {R"({"window_x": 3000000000})", none},
           {R"({"window_x": -2147483649})", none},
           {R"({"window_x": -2147483648})", make(INT32_MIN, {}, {}, {})},
           {R"({"window_x": 1.0})", none},
           {R"({"window_x": "1"})", none},
           {R"({"window_x": 1, "window_x": 2})", none},
           {R"({"window_x": 1} x)", none},
           {" \n{\"window_y\": 3}\n ", make({}, 3, {}, {})},
           {"", none},
           {"7", none},
           {"{\"window_x\": 1, \"n\": \"\xff\"}", none}})
    EXPECT_EQ(parse_settings(text), expected) << text;
  // Builds well-formed text whose unknown member nests the given number of arrays, so only the
  // depth can be the reason for a refusal.
  auto with_extra = [](size_t levels) {
    return R"({"window_x": 1, "extra": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_EQ(parse_settings(with_extra(127)), make(1, {}, {}, {}));  // 128 levels with the object
  EXPECT_EQ(parse_settings(with_extra(128)), none);
  // Far beyond the limit, where a reader that recursed to the bottom could run out of stack before
  // giving an answer.
  EXPECT_EQ(parse_settings(with_extra(100'000)), none);
}

TEST(Settings, MainPositionNeedsBothNumbers) {
  // An x without a y gives no position at all. Negative numbers are ordinary coordinates.
  EXPECT_EQ(make(1, {}, {}, {}).main_position(), std::nullopt);
  EXPECT_EQ(make(-10, 20, {}, {}).main_position(), (std::pair<int32_t, int32_t>{-10, 20}));
}

TEST(Settings, WrittenFormIsExactAndReadsBack) {
  Settings settings = make(10, 20, {}, {}, kMarked);
  // The text is compared to the letter: member order, indentation, null for unset positions and no
  // newline at the end. Preferences left at their defaults are written out too, so a new one, or a
  // changed default, has to be reflected here.
  EXPECT_EQ(settings_text(settings),
            "{\n  \"window_x\": 10,\n  \"window_y\": 20,\n  \"streams_window_x\": null,\n"
            "  \"streams_window_y\": null,\n  \"mark_original\": true,\n  \"rename_episodes\": true,\n"
            "  \"keep_show_name\": false,\n  \"originals\": \"trash\",\n  \"hard_links\": \"skip\",\n  \"sidecars\": \"keep\",\n  \"keep_runs_days\": 30\n}");
  TempDir dir;
  // The folder "nested" doesn't exist yet, so saving has to create it.
  auto path = dir / "nested" / "settings.json";
  save_settings(path, settings);
  EXPECT_EQ(load_settings(path), settings);
  EXPECT_EQ(load_settings(dir / "missing.json"), Settings{});
}

TEST(Settings, PreferencesComeWhole) {
  EXPECT_EQ(std::get<Preferences>(read_preferences(to_json(kMarked))), kMarked);
  // Moves several preferences at once, so one lost on the way through JSON shows up in the
  // comparison.
  const Preferences shows{.mark_original = false, .rename_episodes = true, .keep_show_name = true,
                          .originals = Originals::remove, .hard_links = HardLinks::edit, .keep_runs_days = 90};
  EXPECT_EQ(std::get<Preferences>(read_preferences(to_json(shows))), shows);
  // Unlike the settings file, where left-out members take their defaults, an incomplete object is
  // refused here. The cases with "bin" and with 0 or 36501 days are otherwise complete, so that
  // value alone is at fault.
  for (const char* text : {"{}", R"({"mark_original": null})", R"({"mark_original": "yes"})", "[]",
                           R"({"mark_original": true})",  // a member left out
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": 1, "originals": "trash", "hard_links": "skip", "sidecars": "keep", "keep_runs_days": 30})",
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "trash"})",  // no hard_links
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "trash", "hard_links": "all"})",
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "bin", "hard_links": "skip", "sidecars": "keep", "keep_runs_days": 30})",
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "trash", "hard_links": "skip", "sidecars": "keep", "keep_runs_days": 0})",
                           R"({"mark_original": true, "rename_episodes": true, "keep_show_name": true, "originals": "trash", "hard_links": "skip", "sidecars": "keep", "keep_runs_days": 36501})"})
    EXPECT_TRUE(std::holds_alternative<std::string>(read_preferences(Json::parse(text)))) << text;
}

// Whatever stands in its place is not waited for, nor read whole: the
// defaults, at once.
TEST(Settings, AStandInForTheFileGivesTheDefaults) {
  TempDir dir;
  // Opening a pipe for reading normally blocks until something writes to it, and nothing does
  // here, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  // Never reaches an end, so a read of the whole file would not finish.
  std::filesystem::create_symlink("/dev/zero", dir / "zeros.json");
  std::filesystem::create_directory(dir / "folder.json");
  // Well formed, with an unknown member that makes it larger than a settings file is.
  testing_support::write_file(dir / "large.json",
                              R"({"window_x": 1, "window_y": 2, "padding": ")" + std::string(1 << 20, 'x') + "\"}");
  // Parsed, large.json would give the position 1, 2; the defaults show that its size alone turned
  // it away.
  for (const char* name : {"pipe.json", "zeros.json", "folder.json", "large.json"})
    EXPECT_EQ(load_settings(dir / name), Settings{}) << name;
}
