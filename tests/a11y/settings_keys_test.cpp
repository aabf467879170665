// The settings screen by keyboard: its list, every action with its spoken
// confirmation and its one save of "settings.json", paging between the
// groups and scrolling the focused control into view.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "a11y/settings_focus.h"
#include "base/json_text.h"
#include "base/message.h"
#include "tests/a11y/a11y_fixture.h"

namespace quillbrook::testing {
namespace {

// Counts the times a file in a folder is written: replaced by a rename (as the
// stores save) or written in place and closed.
class FileWrites {
  public:
    FileWrites(const std::string& dir, std::string name) : name_(std::move(name)) {
        // Non-blocking mode is what lets take() end: once the queue is empty, read() fails at once
        // instead of waiting for the next event.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // The folder is watched, not the file, because a rename puts a new file under the name and
        // a watch on the old one would miss later saves. A save through a temporary file also
        // closes that file, but under another name, so it still counts once.
        EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    ~FileWrites() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // Writes since the last call. The kernel queues the events by the time the
    // writing call has returned.
    int take() {
        int n = 0;
        // The buffer is read through an inotify_event pointer and so needs that type's alignment.
        alignas(inotify_event) char buf[4096];
        for (ssize_t len; (len = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + len;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // The length is 0 for events about the folder itself, which carry no name.
                // Otherwise the name ends in a null byte, so the comparison ignores the padding
                // after it.
                if (e->len > 0 && name_ == e->name) ++n;
                // Events vary in size: a fixed header, then the padded name. For "settings.json"
                // that is 16 bytes and 16 more, so the next event starts 32 bytes on.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    }

  private:
    std::string name_;
    int fd_ = -1;
};

// The tests share one pattern: open_settings() starts from a known record, focus_on() picks an
// entry, after() presses a key and returns its speech, and writes and stored() show what reached
// the disk.
class SettingsKeys : public A11yTest {
  protected:
    // Each time from this record alone ("{}": all defaults).
    void open_settings(const std::string& settings_json = "{}") {
        start(settings_json);
        enter(GameState::SETTINGS);
        // Forgets the writes made while starting, so later counts cover the test's own keys alone.
        writes.take();
    }
    // Sets the index directly, with no speech and no scrolling, which is why the scrolling tests
    // arrive at their control by a key. The assertion ends only this helper; the calling test goes
    // on after a failure.
    void focus_on(const std::string& key) {
        const auto& keys = layer->focus->_keys;
        const auto at = std::find(keys.begin(), keys.end(), key);
        ASSERT_NE(at, keys.end()) << key;
        layer->focus->index = static_cast<int>(at - keys.begin());
    }
    std::vector<Spoken> after(SDL_Keycode k) {
        // Whatever was said earlier is dropped after the wait, so the result holds the speech of
        // this one key.
        wait();
        heard();
        press_key(k);
        return heard();
    }
    // Reads the file back instead of the live settings, so a change that was never saved shows up
    // as a difference.
    GameSettings stored() {
        return GameSettings::from_dict(json_text::parse(read_file(dir.file("settings.json"))));
    }
    static Spoken said(std::string t) { return {std::move(t), true}; }
    static Spoken queued(std::string t) { return {std::move(t), false}; }

    // The folder belongs to the base class, so it exists before this member adds its watch and is
    // still there when the watch is closed.
    FileWrites writes{dir.str(), "settings.json"};
};

// Percentages round ties to the even number: 12.5 gives 12 and 37.5 gives 38. Both inputs are
// exact in binary, so they are true ties. NaN, infinity and a number as large as 1e300 are spoken
// as unknown, while values below 0 or above 1 are not clamped.
TEST(SpokenValues, PercentAndSwitch) {
    const std::pair<double, std::string> cases[] = {
        {0.7, "百分之70"},      {0.75, "百分之75"},
        {0.125, "百分之12"},    {0.375, "百分之38"},
        {1.5, "百分之150"},     {0.0, "百分之0"},
        {1e-16, "百分之0"},     {-0.25, "百分之-25"},
        {std::nan(""), "未知"}, {std::numeric_limits<double>::infinity(), "未知"},
        {1e300, "未知"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(_pct(v), text) << v;
    EXPECT_EQ(_onoff(true), "开");
    EXPECT_EQ(_onoff(false), "关");
}

TEST_F(SettingsKeys, TheListHas24EntriesInFiveGroupsAndIsAnnouncedOnEntry) {
    start();
    heard();
    game->menu_ui->selected_index = 3;
    press_key(SDLK_RETURN);
    ASSERT_EQ(game->state, GameState::SETTINGS);
    EXPECT_EQ(heard(), (std::vector<Spoken>{said("设置界面。用上下键选择项目，左右键调整数值。"),
                                            queued("音频设置")}));
    // Other tests look up positions in this list of keys and use them as focus indices, so it must
    // run in the same order as the entries.
    const std::vector<std::string> keys{
        "set:h1",         "set:music_vol",   "set:sound_vol", "set:music",   "set:sound",
        "set:h2",         "set:effects",     "set:particles", "set:key_fx",  "set:h3",
        "set:tutorial",   "set:h4",          "set:a11y",      "set:backend", "set:rate",
        "set:volume",     "set:board_state", "set:diag",      "set:h5",      "set:res",
        "set:fullscreen", "set:h6",          "set:apply",     "set:back"};
    EXPECT_EQ(layer->focus->_keys, keys);
    std::vector<int> groups;
    for (const auto& e : layer->focus->entries) groups.push_back(e->group);
    // Six headings make only five groups: set:h3 and the tutorial switch belong to the effects
    // group. The sizes are 5, 6, 7, 3 and 3, which add up to 24. Groups count from 0 here and from
    // 1 in speech, so group 2 is spoken as the third of five.
    EXPECT_EQ(groups, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2,
                                        2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
    const std::pair<int, std::string> spoken[] = {
        {1, "音乐音量，百分之70"},
        {4, "启用音效，开"},
        {11, "无障碍设置，第 3 组，共 5 组"},
        {12, "语音朗读，开"},
        {13, "语音后端，当前，Tolk"},
        {14, "朗读语速，仅 SAPI 生效，+0"},
        {15, "朗读音量，仅 SAPI 生效，百分之100"},
        {17, "朗读诊断日志，关"},
        {19, "分辨率，900 x 700"},
        {23, "返回主菜单"},
    };
    for (const auto& [i, text] : spoken)
        EXPECT_EQ(layer->focus->entries[static_cast<std::size_t>(i)]->spoken_text(), text);
    // The accessibility entries have no control on the screen.
    for (int i = 12; i <= 17; ++i)
        EXPECT_FALSE(layer->focus->entries[static_cast<std::size_t>(i)]->rect()) << i;
    // The spoken position counts from 1, so index 0 is item 1.
    EXPECT_EQ(layer->describe_state(), "设置。第1项，共24项。音频设置");
}

// Every action: its confirmation, the record and the control it changed, one
// write of the file (none for leaving), and the sound manager where it acts.
TEST_F(SettingsKeys, EveryActionConfirmsAndSavesOnce) {
    // The last two members have defaults, one write and no sound update, so a case names them only
    // where it differs. The check gets the saved record to compare and the controller for the
    // state of the controls.
    struct Case {
        const char* entry;
        SDL_Keycode key;
        std::vector<Spoken> said;
        std::function<void(const GameSettings& saved, GameController& game)> check;
        int writes = 1;
        int sound_updates = 0;
    };
    const std::vector<Case> cases = {
        {"set:music_vol",
         SDLK_RIGHT,
         {said("音乐音量，百分之75")},
         [](const GameSettings& s, GameController& g) {
             // One step of 0.05 from the default 0.7. The comparison allows for rounding, since a
             // sum of binary fractions need not equal the literal exactly.
             EXPECT_DOUBLE_EQ(s.music_volume, 0.75);
             EXPECT_DOUBLE_EQ(g.settings_ui->music_slider.value, 0.75);
         },
         1,
         1},
        {"set:sound_vol",
         SDLK_a,
         {said("音效音量，百分之75")},
         [](const GameSettings& s, GameController& g) {
             EXPECT_DOUBLE_EQ(s.sound_volume, 0.75);
             EXPECT_DOUBLE_EQ(g.settings_ui->sound_slider.value, 0.75);
         },
         1,
         1},
        {"set:music",
         SDLK_RETURN,
         {said("启用音乐，关")},
         [](const GameSettings& s, GameController& g) {
             EXPECT_FALSE(s.music_enabled);
             EXPECT_FALSE(g.settings_ui->music_switch.state);
         },
         1,
         1},
        {"set:sound",
         SDLK_LEFT,
         {said("启用音效，关")},
         [](const GameSettings& s, GameController&) { EXPECT_FALSE(s.sound_enabled); },
         1,
         1},
        {"set:effects",
         SDLK_SPACE,
         {said("启用特效，关")},
         [](const GameSettings& s, GameController& g) {
             EXPECT_FALSE(s.effects_enabled);
             EXPECT_FALSE(g.settings_ui->effects_switch.state);
         }},
        {"set:particles",
         SDLK_RIGHT,
         {said("粒子效果，关")},
         [](const GameSettings& s, GameController&) { EXPECT_FALSE(s.particle_effects); }},
        {"set:key_fx",
         SDLK_LEFT,
         {said("KEY特效强度，百分之95")},
         [](const GameSettings& s, GameController&) {
             EXPECT_DOUBLE_EQ(s.key_effect_intensity, 0.95);
         }},
        {"set:key_fx",
         SDLK_RIGHT,
         {said("KEY特效强度，百分之100")},
         [](const GameSettings& s, GameController&) {
             // The value is already at its top and stays there, yet the step is confirmed and
             // saved like any other.
             EXPECT_DOUBLE_EQ(s.key_effect_intensity, 1.0);
         }},
        {"set:tutorial",
         SDLK_RETURN,
         {said("显示教程，关")},
         [](const GameSettings& s, GameController&) { EXPECT_FALSE(s.show_tutorial); }},
        {"set:backend",
         SDLK_RETURN,
         {said("语音后端：Tolk（已跳过 NVDA、争渡、SAPI）")},
         [](const GameSettings& s, GameController&) { EXPECT_EQ(s.a11y_speech_backend, "Tolk"); }},
        {"set:rate",
         SDLK_RIGHT,
         {said("朗读语速，1")},
         [](const GameSettings& s, GameController&) { EXPECT_EQ(s.a11y_rate, 1); }},
        {"set:rate",
         SDLK_LEFT,
         {said("朗读语速，-1")},
         [](const GameSettings& s, GameController&) { EXPECT_EQ(s.a11y_rate, -1); }},
        {"set:volume",
         SDLK_LEFT,
         {said("朗读音量，百分之90")},
         [](const GameSettings& s, GameController&) { EXPECT_DOUBLE_EQ(s.a11y_volume, 0.9); }},
        {"set:board_state",
         SDLK_RETURN,
         {said("朗读局面变化，关")},
         [](const GameSettings& s, GameController&) { EXPECT_FALSE(s.a11y_announce_board); }},
        {"set:diag",
         SDLK_RETURN,
         {said("朗读诊断日志，开")},
         [](const GameSettings& s, GameController&) { EXPECT_TRUE(s.a11y_diag_log); }},
        {"set:res",
         SDLK_RETURN,
         {said("分辨率，1024 乘 768，下次启动生效")},
         [](const GameSettings& s, GameController& g) {
             // The default 900 x 700 is entry 1 of the list, so one step selects entry 2, which is
             // 1024 x 768. The record and the button change at once, but the running controller
             // keeps its width until the next start.
             EXPECT_EQ(s.screen_width, 1024);
             EXPECT_EQ(s.screen_height, 768);
             EXPECT_EQ(g.settings_ui->resolution_btn.text, "1024 x 768");
             EXPECT_EQ(g.settings_ui->selected_resolution, 2);
             EXPECT_EQ(g.screen_width, 900) << "the window keeps its size";
         }},
        {"set:fullscreen",
         SDLK_RETURN,
         {said("全屏模式，开")},
         [](const GameSettings& s, GameController& g) {
             EXPECT_TRUE(s.fullscreen);
             EXPECT_TRUE(g.settings_ui->fullscreen_switch.state);
         }},
        // Heard once although the controller and the ring both say it; the
        // screen's announcement after the rebuild follows it.
        {"set:apply",
         SDLK_RETURN,
         {said("设置已应用。"), queued("设置界面。用上下键选择项目，左右键调整数值。"),
          queued("应用设置")},
         [](const GameSettings&, GameController& g) { EXPECT_EQ(g.state, GameState::SETTINGS); },
         1,
         1},
        {"set:back",
         SDLK_RETURN,
         {said("返回主菜单。"), queued("主菜单。共6项。开始游戏，普通模式")},
         [](const GameSettings&, GameController& g) { EXPECT_EQ(g.state, GameState::MENU); },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + SDL_GetKeyName(c.key));
        // Every case starts from the defaults, so no change made by one is carried into the next.
        open_settings();
        focus_on(c.entry);
        // Kept only to compare addresses afterwards. Applying the settings replaces the screen, so
        // this pointer must not be followed after the key press.
        const SettingsUI* screen = game->settings_ui.get();
        audio->settings_updates = 0;
        audio->sounds.clear();
        EXPECT_EQ(after(c.key), c.said);
        EXPECT_EQ(writes.take(), c.writes);
        EXPECT_EQ(audio->settings_updates, c.sound_updates);
        // Leaving the screen writes nothing, so that case checks the live settings and not the
        // file.
        if (c.writes > 0)
            c.check(stored(), *game);
        else
            c.check(game->settings, *game);
        if (std::string(c.entry) == "set:apply") {
            EXPECT_NE(game->settings_ui.get(), screen) << "the screens were rebuilt";
            // The rebuilt list still has the focus on the button that was pressed, so the player
            // does not lose their place.
            EXPECT_EQ(layer->focus->current()->key, "set:apply");
        }
        if (std::string(c.entry) == "set:back") {
            EXPECT_TRUE(audio->sounds.empty()) << "no click";
        }
        game.reset();
    }
}

// The order matters: current speech is stopped, the confirmation is spoken, and only then does the
// mute take hold. Muting first would swallow the one message that says speech is off.
TEST_F(SettingsKeys, SwitchingSpeechOffIsConfirmedBeforeTheMute) {
    open_settings();
    focus_on("set:a11y");
    heard();
    // Cleared so that the first call in the journal is the first one that Enter causes.
    journal->calls.clear();
    press_key(SDLK_RETURN);
    EXPECT_EQ(heard(), std::vector<Spoken>{said("语音朗读，关")});
    EXPECT_EQ(journal->calls.front(), "stop");
    EXPECT_EQ(writes.take(), 1);
    EXPECT_FALSE(stored().a11y_enabled);
    press_key(SDLK_DOWN);
    EXPECT_TRUE(heard().empty()) << "muted";
    // The focus still moves while muted, so Up brings it back to the switch without a word, and
    // Enter there turns speech on again and says so.
    press_key(SDLK_UP);
    press_key(SDLK_RETURN);
    EXPECT_EQ(heard(), std::vector<Spoken>{said("语音朗读，开")});
    EXPECT_EQ(writes.take(), 1);
    EXPECT_TRUE(stored().a11y_enabled);
}

TEST_F(SettingsKeys, StepsStopAtTheirBounds) {
    open_settings(R"({"a11y_rate": 10, "music_volume": 1.0})");
    focus_on("set:rate");
    EXPECT_EQ(after(SDLK_RIGHT), std::vector<Spoken>{said("朗读语速，10")});
    EXPECT_EQ(stored().a11y_rate, 10);
    // The entry shows the rate with its sign, +10, while the confirmation above says plain 10.
    EXPECT_EQ(layer->focus->current()->spoken_text(), "朗读语速，仅 SAPI 生效，+10");
    // The rate steps from the value in the settings, so that is where the test puts the lower
    // bound. The music volume further down steps from its slider instead.
    game->settings.a11y_rate = -10;
    EXPECT_EQ(after(SDLK_LEFT), std::vector<Spoken>{said("朗读语速，-10")});
    focus_on("set:music_vol");
    EXPECT_EQ(after(SDLK_RIGHT), std::vector<Spoken>{said("音乐音量，百分之100")});
    EXPECT_DOUBLE_EQ(game->settings_ui->music_slider.value, 1.0);
    EXPECT_EQ(writes.take(), 3) << "saved at every step, also at a bound";
    // A value the mouse left between steps moves by one step from where it is.
    game->settings_ui->music_slider.value = 0.33;
    after(SDLK_LEFT);
    // 0.33 less 0.05 is 0.28: the value is not first moved onto a multiple of the step.
    EXPECT_DOUBLE_EQ(game->settings.music_volume, 0.28);
    // Ten steps down from full speech volume, then one more.
    focus_on("set:volume");
    // Ten subtractions of 0.1 from 1.0 do not reach zero exactly, because 0.1 has no exact binary
    // form. The tiny remainder is spoken as 0 percent, and the eleventh step would go negative and
    // is clamped to exactly 0.
    for (int pct = 90; pct >= 0; pct -= 10)
        EXPECT_EQ(after(SDLK_LEFT), std::vector<Spoken>{said(fmt("朗读音量，百分之%d", pct))});
    EXPECT_GT(game->settings.a11y_volume, 0.0) << "the floating-point remainder";
    after(SDLK_LEFT);
    EXPECT_EQ(game->settings.a11y_volume, 0.0);
}

// Right on the last size wraps to the first. An unknown size such as 1000 x 700 counts as entry 1,
// and Left then gives entry 2, so Left goes forward through the list just as Enter does.
TEST_F(SettingsKeys, ResolutionGoesRoundItsList) {
    open_settings(R"({"screen_width": 1920, "screen_height": 1080})");
    focus_on("set:res");
    EXPECT_EQ(after(SDLK_RIGHT), std::vector<Spoken>{said("分辨率，800 乘 600，下次启动生效")});
    EXPECT_EQ(game->settings_ui->resolution_btn.text, "800 x 600");
    EXPECT_EQ(layer->focus->current()->spoken_text(), "分辨率，800 x 600");
    game.reset();
    open_settings(R"({"screen_width": 1000, "screen_height": 700})");
    focus_on("set:res");
    EXPECT_EQ(after(SDLK_LEFT), std::vector<Spoken>{said("分辨率，1024 乘 768，下次启动生效")})
        << "a size outside the list counts as the second entry";
}

// The steps run on from one another, starting at the first entry. With no further group, Page Down
// goes to the last entry, and Page Up in the first group goes to its heading; both still name the
// group. Page Up from inside the fifth group leads to the fourth, not to the fifth's own heading.
TEST_F(SettingsKeys, PagingJumpsBetweenGroupsAndNamesThem) {
    open_settings();
    struct Step {
        SDL_Keycode key;
        std::string entry;
        std::string group;
    };
    const Step steps[] = {
        {SDLK_PAGEDOWN, "特效设置", "第 2 组，共 5 组。特效设置"},
        {SDLK_PAGEDOWN, "无障碍设置，第 3 组，共 5 组", "第 3 组，共 5 组。无障碍设置"},
        {SDLK_PAGEDOWN, "分辨率，第 4 组，共 5 组", "第 4 组，共 5 组。分辨率"},
        {SDLK_PAGEDOWN, "操作，第 5 组，共 5 组", "第 5 组，共 5 组。操作"},
        {SDLK_PAGEDOWN, "返回主菜单", "第 5 组，共 5 组。操作"},
        {SDLK_PAGEUP, "分辨率，第 4 组，共 5 组", "第 4 组，共 5 组。分辨率"},
        {SDLK_HOME, "音频设置", ""},
        {SDLK_PAGEUP, "音频设置", "第 1 组，共 5 组。音频设置"},
    };
    for (const Step& s : steps) {
        std::vector<Spoken> want{said(s.entry)};
        // Home is not a jump between groups, so its empty group name means that the entry alone is
        // spoken.
        if (!s.group.empty()) want.push_back(said(s.group));
        EXPECT_EQ(after(s.key), want) << SDL_GetKeyName(s.key) << " to " << s.entry;
    }
}

TEST_F(SettingsKeys, KeysOfTheScreen) {
    open_settings();
    // Up on the first entry wraps to the last.
    EXPECT_EQ(after(SDLK_UP), std::vector<Spoken>{said("返回主菜单")});
    // Left and Right on a heading move.
    focus_on("set:h2");
    EXPECT_EQ(after(SDLK_LEFT), std::vector<Spoken>{said("启用音效，开")});
    // Left has moved the focus off the heading, so it is put back before trying the other
    // direction.
    focus_on("set:h2");
    EXPECT_EQ(after(SDLK_d), std::vector<Spoken>{said("启用特效，开")});
    // Enter on a slider has nothing to do and says nothing.
    focus_on("set:key_fx");
    EXPECT_TRUE(after(SDLK_RETURN).empty());
    // Covers every key pressed so far: moving about and a press with no effect must not save.
    EXPECT_EQ(writes.take(), 0);
    // Escape is the game controller's: back to the menu.
    EXPECT_FALSE(layer->handle_key(key_down(SDLK_ESCAPE)));
    press_key(SDLK_ESCAPE);
    EXPECT_EQ(game->state, GameState::MENU);
    // Left on the last entry presses it too.
    enter(GameState::SETTINGS);
    // On a button Left acts as a press, whereas on a heading it moves the focus.
    focus_on("set:back");
    after(SDLK_LEFT);
    EXPECT_EQ(game->state, GameState::MENU);
}

// ---- Scrolling -----------------------------------------------------------------------

TEST(SettingsScroll, TheFocusedControlIsBroughtWithinTheMargin) {
    // The control's rectangle is where it stands on the screen at the current scroll. The margin
    // is 20, so it should lie between 120 and 620. A top at 105 is 15 short, so scroll 40 becomes
    // 25; a bottom at 650 is 30 too low, so 100 becomes 130, or 110 where that is the maximum.
    struct Case {
        const char* name;
        Rect control;
        double scroll_y;
        int max_scroll;
        double want;
    };
    // The panel: top 100, bottom 640.
    const Case cases[] = {
        {"top exactly at the margin", {70, 120, 300, 50}, 40, 510, 40},
        {"bottom exactly at the margin", {70, 570, 300, 50}, 40, 510, 40},
        {"well inside", {70, 300, 300, 50}, 40, 510, 40},
        {"top 5 px below the panel's top", {70, 105, 300, 50}, 40, 510, 25},
        {"top above the panel, but not that far scrolled", {70, 30, 300, 50}, 40, 510, 0},
        {"bottom 30 px past the margin, clamped", {70, 600, 300, 50}, 100, 110, 110},
        {"bottom 30 px past the margin", {70, 600, 300, 50}, 100, 510, 130},
        {"a button above the panel", {730, 20, 120, 48}, 150, 510, 50},
    };
    for (const Case& c : cases) {
        ScrollPanel panel(50, 100, 800, 540, 1050);
        panel.max_scroll = c.max_scroll;
        panel.scroll_y = c.scroll_y;
        // A made-up handle position, so that a refresh can be seen even in the cases where
        // scroll_y stays the same.
        panel.scrollbar_handle_rect = Rect{0, 0, 1, 1};
        scroll_into_view(panel, c.control);
        EXPECT_DOUBLE_EQ(panel.scroll_y, c.want) << c.name;
        ASSERT_TRUE(panel.scrollbar_handle_rect) << c.name;
        EXPECT_EQ(panel.scrollbar_handle_rect->x, panel.scrollbar_rect.x)
            << c.name << ": the bar is refreshed whether or not the panel moved";
    }
}

TEST_F(SettingsKeys, KeysScrollThePanelToTheFocusedControlBeforeAnyFrame) {
    open_settings();
    SettingsUI& ui = *game->settings_ui;
    const Rect panel = ui.scroll_panel.rect;
    // Takes the rectangle at the time of the call, so it means something only after a draw has
    // placed the controls for the current scroll.
    const auto inside = [&](const Rect& r) {
        return r.y >= panel.y + kSettingsScrollMargin &&
               r.bottom() <= panel.bottom() - kSettingsScrollMargin;
    };
    // No frame drawn yet: the controls still sit where they were made.
    ASSERT_EQ(ui.resolution_btn.rect.y, 0);
    focus_on("set:h5");
    after(SDLK_DOWN);
    ASSERT_EQ(layer->focus->current()->key, "set:res");
    // The button's rectangle still had y = 0, which lies above the panel and could only have
    // scrolled it upwards. A scroll above 0 shows that the position was worked out without waiting
    // for a frame.
    EXPECT_GT(ui.scroll_panel.scroll_y, 0.0);
    game->draw();
    EXPECT_TRUE(inside(ui.resolution_btn.rect)) << ui.resolution_btn.rect.y;
    EXPECT_TRUE(ui.row_drawn(SettingsUI::RESOLUTION_ROW));
    after(SDLK_DOWN);
    game->draw();
    EXPECT_TRUE(inside(ui.fullscreen_switch.rect)) << ui.fullscreen_switch.rect.y;
    // Paging onto a heading, and the accessibility entries, leave the panel be.
    const double scrolled = ui.scroll_panel.scroll_y;
    // From the fourth group this lands on the accessibility heading, and Down then reaches an
    // entry with no control on the screen, so neither gives the panel anything to scroll to.
    after(SDLK_PAGEUP);
    after(SDLK_DOWN);
    EXPECT_EQ(layer->focus->current()->key, "set:a11y");
    EXPECT_DOUBLE_EQ(ui.scroll_panel.scroll_y, scrolled);
    // Home brings the first control back into view; the buttons above the panel
    // scroll it to its start.
    after(SDLK_HOME);
    after(SDLK_DOWN);
    game->draw();
    EXPECT_TRUE(inside(ui.music_slider.rect));
    // Set by hand to give a known start. The back button is 100 above the margin, so focusing it
    // takes 250 to 150. It lies outside the panel and does not move with it, so focusing it again
    // subtracts the distance again, until the scroll stops at 0.
    ui.scroll_panel.scroll_y = 250;
    after(SDLK_END);
    EXPECT_EQ(ui.scroll_panel.scroll_y, 150.0) << "by the button's distance from the margin";
    after(SDLK_UP);
    after(SDLK_DOWN);
    EXPECT_EQ(ui.scroll_panel.scroll_y, 0.0) << "never below 0";
}

}  // namespace
}  // namespace quillbrook::testing
