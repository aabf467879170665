/*
 * Checks how GameSettings is written to JSON and read back. Nearly every test passes a short JSON
 * text through load() and looks at the resulting record together with the log lines captured on
 * the way. Between them they set out three outcomes: a missing or unknown key is ignored silently,
 * a convertible value is converted silently, and an unusable one leaves the default and logs a
 * warning.
 */
#include <gtest/gtest.h>

#include "base/json_text.h"
#include "base/logging.h"
#include "core/game_settings.h"

namespace quillbrook {
namespace {

using logging::Level;

GameSettings load(const std::string& json) { return GameSettings::from_dict(json_text::parse(json)); }

TEST(SettingsRecord, DefaultFormListsTheFieldsInOrder) {
    // The whole text is compared, so adding, renaming or reordering a field changes this test too.
    // It also fixes the number and text forms: 1.0 keeps its decimal, and Chinese text is written
    // unescaped.
    EXPECT_EQ(json_text::dump_pretty(GameSettings{}.to_dict()),
              "{\n"
              "    \"music_volume\": 0.7,\n"
              "    \"sound_volume\": 0.8,\n"
              "    \"music_enabled\": true,\n"
              "    \"sound_enabled\": true,\n"
              "    \"screen_width\": 900,\n"
              "    \"screen_height\": 700,\n"
              "    \"fullscreen\": false,\n"
              "    \"effects_enabled\": true,\n"
              "    \"particle_effects\": true,\n"
              "    \"key_effect_intensity\": 1.0,\n"
              "    \"show_tutorial\": true,\n"
              "    \"auto_draw\": false,\n"
              "    \"a11y_enabled\": true,\n"
              "    \"a11y_speech_backend\": \"自动\",\n"
              "    \"a11y_rate\": 0,\n"
              "    \"a11y_volume\": 1.0,\n"
              "    \"a11y_announce_board\": true,\n"
              "    \"a11y_diag_log\": false,\n"
              "    \"a11y_nav_mode\": true\n"
              "}");
    logging::ScopedCapture cap;
    // Writing the defaults and reading them back must give an equal record without a warning.
    EXPECT_EQ(GameSettings::from_dict(GameSettings{}.to_dict()), GameSettings{});
    EXPECT_TRUE(cap.lines().empty());
}

TEST(SettingsRecord, NonObjectsAndUnknownKeysGiveDefaultsSilently) {
    logging::ScopedCapture cap;
    // A top-level value that is not an object counts as having no fields. The last entry is an
    // object whose keys match no field, one of them a near miss for music_volume.
    for (const char* json : {"{}", "[]", "[1]", "3", "\"x\"", "true", "false", "null",
                             R"({"musc_volume": 0.1, "extra": {"a": 1}})"})
        EXPECT_EQ(load(json), GameSettings{}) << json;
    EXPECT_TRUE(cap.lines().empty());
}

TEST(SettingsRecord, ValuesConvertByFieldKind) {
    struct Case {
        const char* json;
        // Looks at one field of the loaded record; the cases differ in field and type, so each
        // brings its own check.
        std::function<bool(const GameSettings&)> holds;
    };
    // Whole numbers are cut toward zero, so -3.7 gives -3 and not -4, and text goes through the
    // same steps: " 1e3 " is trimmed and read as 1000. Switches accept certain words regardless of
    // case and outer spaces; other values count by being non-zero or non-empty, so [0] is on and
    // {} is off. Null turns a switch off silently, whereas for a number it is a bad value.
    const Case cases[] = {
        {R"({"music_volume": "0.5"})", [](auto& s) { return s.music_volume == 0.5; }},
        {R"({"music_volume": true})", [](auto& s) { return s.music_volume == 1.0; }},
        {R"({"music_volume": 5})", [](auto& s) { return s.music_volume == 5.0; }},
        {R"({"screen_width": "1024"})", [](auto& s) { return s.screen_width == 1024; }},
        {R"({"screen_width": 1024.9})", [](auto& s) { return s.screen_width == 1024; }},
        {R"({"screen_width": true})", [](auto& s) { return s.screen_width == 1; }},
        {R"({"screen_width": " 1e3 "})", [](auto& s) { return s.screen_width == 1000; }},
        {R"({"screen_width": "7.9"})", [](auto& s) { return s.screen_width == 7; }},
        {R"({"screen_width": -3.7})", [](auto& s) { return s.screen_width == -3; }},
        {R"({"screen_width": 0})", [](auto& s) { return s.screen_width == 0; }},
        {R"({"a11y_rate": "3.9"})", [](auto& s) { return s.a11y_rate == 3; }},
        {R"({"music_enabled": "  Yes  "})", [](auto& s) { return s.music_enabled; }},
        {R"({"music_enabled": "开"})", [](auto& s) { return s.music_enabled; }},
        {R"({"music_enabled": "ON"})", [](auto& s) { return s.music_enabled; }},
        {R"({"music_enabled": "关"})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": "false"})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": ""})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": 0})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": 0.0})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": null})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": {}})", [](auto& s) { return !s.music_enabled; }},
        {R"({"music_enabled": [0]})", [](auto& s) { return s.music_enabled; }},
        {R"({"fullscreen": 2})", [](auto& s) { return s.fullscreen; }},
        {R"({"a11y_speech_backend": 5})", [](auto& s) { return s.a11y_speech_backend == "5"; }},
        {R"({"a11y_speech_backend": 2.5})", [](auto& s) { return s.a11y_speech_backend == "2.5"; }},
        {R"({"a11y_speech_backend": true})", [](auto& s) { return s.a11y_speech_backend == "True"; }},
        {R"({"a11y_speech_backend": "NVDA"})", [](auto& s) { return s.a11y_speech_backend == "NVDA"; }},
    };
    logging::ScopedCapture cap;
    for (const auto& c : cases) EXPECT_TRUE(c.holds(load(c.json))) << c.json;
    // One capture spans all the cases, so a warning from any of them fails here.
    EXPECT_TRUE(cap.lines().empty());
}

TEST(SettingsRecord, BadValuesKeepTheirDefaultWithOneWarningEach) {
    struct Case {
        const char* json;
        // The complete log line, with level and logger name, the rejected value and the default
        // used instead.
        const char* warning;
    };
    // Each case pairs one bad field with a good sound_volume. Text is quoted in the warning and
    // numbers are not, which tells '1e999' as a string from the bare 1e999 that was read as inf.
    // Finite numbers can fail too: 99999999999 does not fit a 32-bit integer, whose largest value
    // is 2147483647.
    const Case cases[] = {
        {R"({"music_volume": null, "sound_volume": 0.1})",
         "WARNING:root:设置项 music_volume 的值 None 无法解析，使用默认值 0.7"},
        {R"({"screen_width": "wide", "sound_volume": 0.1})",
         "WARNING:root:设置项 screen_width 的值 'wide' 无法解析，使用默认值 900"},
        {R"({"screen_width": 1e300, "sound_volume": 0.1})",
         "WARNING:root:设置项 screen_width 的值 1e+300 无法解析，使用默认值 900"},
        {R"({"screen_width": "1e999", "sound_volume": 0.1})",
         "WARNING:root:设置项 screen_width 的值 '1e999' 无法解析，使用默认值 900"},
        {R"({"screen_height": 1e999, "sound_volume": 0.1})",
         "WARNING:root:设置项 screen_height 的值 inf 无法解析，使用默认值 700"},
        {R"({"music_volume": NaN, "sound_volume": 0.1})",
         "WARNING:root:设置项 music_volume 的值 nan 无法解析，使用默认值 0.7"},
        {R"({"a11y_rate": -Infinity, "sound_volume": 0.1})",
         "WARNING:root:设置项 a11y_rate 的值 -inf 无法解析，使用默认值 0"},
        {R"({"a11y_rate": "nan", "sound_volume": 0.1})",
         "WARNING:root:设置项 a11y_rate 的值 'nan' 无法解析，使用默认值 0"},
        {R"({"music_volume": "inf", "sound_volume": 0.1})",
         "WARNING:root:设置项 music_volume 的值 'inf' 无法解析，使用默认值 0.7"},
        {R"({"music_volume": [0.5], "sound_volume": 0.1})",
         "WARNING:root:设置项 music_volume 的值 [0.5] 无法解析，使用默认值 0.7"},
        {R"({"a11y_volume": {"v": 1}, "sound_volume": 0.1})",
         "WARNING:root:设置项 a11y_volume 的值 {'v': 1} 无法解析，使用默认值 1.0"},
        {R"({"screen_width": 99999999999, "sound_volume": 0.1})",
         "WARNING:root:设置项 screen_width 的值 99999999999 无法解析，使用默认值 900"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of earlier ones out of the comparison.
        logging::ScopedCapture cap;
        const GameSettings s = load(c.json);
        EXPECT_EQ(cap.lines(), std::vector<std::string>{c.warning}) << c.json;
        EXPECT_EQ(s.sound_volume, 0.1) << "other fields still load: " << c.json;
        // Defaults with only sound_volume changed: comparing whole records shows that the bad
        // field kept its default and that no other field moved.
        GameSettings expected;
        expected.sound_volume = 0.1;
        EXPECT_EQ(s, expected) << c.json;
    }
}

}  // namespace
}  // namespace quillbrook
