/*
 * Checks a scrolling settings screen that edits a GameSettings record in place and reports each
 * edit as a set of named changes. The tests share one sequence: build the screen on the record,
 * set a scroll offset, draw, send an event, then compare the returned changes with the record and
 * the control. The draw matters because it moves the controls to their scrolled places and notes
 * which rows were shown, and only those rows take presses. At 900x700, row i sits at y = 100 + 70
 * * i - offset, and most coordinates below follow from that.
 */
#include "ui/screens/settings_ui.h"

#include <gtest/gtest.h>

#include "tests/screens/screens_test_support.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
using namespace testing;

// GoogleTest builds a new fixture for each test, so edits to the record do not carry over. The
// screen under test writes into `settings`, so each test creates it as a local, which is destroyed
// before the fixture's record.
class SettingsUITest : public ::testing::Test {
  protected:
    GameSettings settings;
    ScopedFakePointer pointer{Point{0, 0}};
    SurfacePtr screen = window(900, 700);

    void draw(SettingsUI& ui) { ui.draw(screen.get(), table_fonts()); }
    // Sets the offset directly and does not bound it; the tests stay within 0 to 510, the range at
    // 900x700. Control rectangles keep their old positions until the next draw or layout_rows
    // call.
    void scroll_to(SettingsUI& ui, double offset) {
        ui.scroll_panel.scroll_y = offset;
        ui.scroll_panel.update_scrollbar();
    }
    // Where a switch's pill takes a press.
    static Point on_pill(const ToggleSwitch& t) { return t.pill().center(); }
};

TEST_F(SettingsUITest, ConstructionGeometryAt900x700) {
    SettingsUI ui(900, 700, settings);
    EXPECT_EQ(ui.back_btn.rect, (Rect{20, 20, 120, 48}));
    EXPECT_EQ(ui.apply_btn.rect, (Rect{760, 20, 120, 48}));
    EXPECT_EQ(ui.back_btn.text, "返回");
    EXPECT_EQ(ui.apply_btn.text, "应用");
    EXPECT_EQ(ui.scroll_panel.rect, (Rect{50, 100, 800, 540}));
    // Fifteen rows of 70 pixels make 1050; less the panel height of 540, that leaves 510 to
    // scroll.
    EXPECT_EQ(ui.scroll_panel.content_height, 1050);
    EXPECT_EQ(ui.scroll_panel.max_scroll, 510);
    EXPECT_EQ(ui.scroll_panel.get_scroll_offset(), 0.0);
    // Before any layout the controls sit at the origin with their own sizes. Their places in the
    // panel come later, from the rows.
    for (const Slider* s : {&ui.music_slider, &ui.sound_slider, &ui.key_effect_slider}) {
        EXPECT_EQ(s->rect, (Rect{0, 0, 300, 50}));
        EXPECT_EQ(s->min_value, 0.0);
        EXPECT_EQ(s->max_value, 1.0);
    }
    for (const ToggleSwitch* t :
         {&ui.music_switch, &ui.sound_switch, &ui.effects_switch, &ui.particles_switch,
          &ui.tutorial_switch, &ui.auto_draw_switch, &ui.fullscreen_switch})
        EXPECT_EQ(t->rect, (Rect{0, 0, 100, 30}));
    EXPECT_EQ(ui.resolution_btn.rect, (Rect{0, 0, 200, 40}));
    EXPECT_EQ(ui.resolution_btn.text, "900 x 700");
    EXPECT_EQ(ui.selected_resolution, 1);
    EXPECT_EQ(ui.resolution_options,
              (std::vector<std::pair<int, int>>{
                  {800, 600}, {900, 700}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}}));
    // Labels and initial values come from the rows and the record.
    EXPECT_EQ(ui.music_slider.label, "音乐音量");
    EXPECT_EQ(ui.music_slider.value, 0.7);
    EXPECT_EQ(ui.sound_slider.label, "音效音量");
    EXPECT_EQ(ui.sound_slider.value, 0.8);
    EXPECT_EQ(ui.key_effect_slider.label, "KEY特效强度");
    EXPECT_EQ(ui.music_switch.label, "启用音乐");
    EXPECT_EQ(ui.sound_switch.label, "启用音效");
    EXPECT_EQ(ui.effects_switch.label, "启用特效");
    EXPECT_EQ(ui.particles_switch.label, "粒子效果");
    EXPECT_EQ(ui.tutorial_switch.label, "显示教程");
    EXPECT_EQ(ui.auto_draw_switch.label, "自动抽牌");
    EXPECT_EQ(ui.fullscreen_switch.label, "全屏模式");
    EXPECT_TRUE(ui.tutorial_switch.state);
    EXPECT_FALSE(ui.auto_draw_switch.state);
    EXPECT_FALSE(ui.fullscreen_switch.state);
}

// Sizes scale from 900x700 and are truncated: the Back button is 120 * 1280 / 900 = 170.7, so 170
// wide, and 48 * 720 / 700 = 49.4, so 49 high. The 20 pixel margin stays fixed, which puts Apply
// at 1280 - 20 - 170 = 1090. The panel takes what its margins leave, 1280 - 2 * 71 = 1138. Both
// record fields are changed before construction, since the controls take their initial values
// there.
TEST_F(SettingsUITest, ConstructionGeometryAt1280x720) {
    settings.fullscreen = true;
    settings.key_effect_intensity = 0.25;
    SettingsUI ui(1280, 720, settings);
    EXPECT_EQ(ui.back_btn.rect, (Rect{20, 20, 170, 49}));
    EXPECT_EQ(ui.apply_btn.rect, (Rect{1090, 20, 170, 49}));
    EXPECT_EQ(ui.scroll_panel.rect, (Rect{71, 102, 1138, 557}));
    EXPECT_EQ(ui.scroll_panel.content_height, 15 * 72);
    EXPECT_EQ(ui.music_slider.rect, (Rect{0, 0, 426, 51}));
    EXPECT_EQ(ui.music_switch.rect, (Rect{0, 0, 142, 30}));
    EXPECT_EQ(ui.resolution_btn.rect, (Rect{0, 0, 284, 41}));
    EXPECT_TRUE(ui.fullscreen_switch.state);
    EXPECT_EQ(ui.key_effect_slider.value, 0.25);
}

// Width and height must both match, in that order. A size that is not listed, or a listed one with
// its sides swapped, falls back to index 1, the 900x700 entry.
TEST_F(SettingsUITest, FindResolutionIndex) {
    SettingsUI ui(900, 700, settings);
    EXPECT_EQ(ui._find_resolution_index(800, 600), 0);
    EXPECT_EQ(ui._find_resolution_index(1366, 768), 4);
    EXPECT_EQ(ui._find_resolution_index(1920, 1080), 5);
    EXPECT_EQ(ui._find_resolution_index(1600, 900), 1);
    EXPECT_EQ(ui._find_resolution_index(768, 1024), 1);
}

TEST_F(SettingsUITest, RowsAtTheTopAndAtTheEnd) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    // Offset 0: rows 0 to 7 drawn (row 7 at y 590), row 8 at 660 not.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ui.row_drawn(i), i <= 7) << i;
    EXPECT_EQ(ui.music_slider.rect, (Rect{70, 170, 760, 50}));
    EXPECT_EQ(ui.particles_switch.rect, (Rect{70, 590, 760, 30}));
    // Every row is placed, drawn or not.
    EXPECT_EQ(ui.key_effect_slider.rect, (Rect{70, 660, 760, 50}));
    EXPECT_EQ(ui.fullscreen_switch.rect, (Rect{70, 1080, 760, 30}));
    EXPECT_EQ(ui.resolution_btn.rect, (Rect{270, 1010, 200, 40}));

    // At the full offset row 8 lands at 100 + 560 - 510 = 150 and row 13 at 500. Row 7 lands at
    // 80, above the panel top at 100, so it is placed but not drawn.
    scroll_to(ui, 510);
    draw(ui);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ui.row_drawn(i), i >= 8) << i;
    EXPECT_EQ(ui.key_effect_slider.rect, (Rect{70, 150, 760, 50}));
    EXPECT_EQ(ui.resolution_btn.rect, (Rect{270, 500, 200, 40}));
    EXPECT_EQ(ui.fullscreen_switch.rect, (Rect{70, 570, 760, 30}));
    EXPECT_EQ(ui.particles_switch.rect, (Rect{70, 80, 760, 30}));
}

// Each offset is solved from the wanted position: offset = 100 + 70 * row - y. The lower limit is
// the panel bottom, 640, less the height of the row's control: 610 for a 30 pixel switch, 590 for
// a 50 pixel slider and 600 for the 40 pixel button. Headings share the 610 limit. Each draw is
// needed before row_drawn can answer for the new offset.
TEST_F(SettingsUITest, VisibilityLimitsPerRowKind) {
    SettingsUI ui(900, 700, settings);
    // Heading row 12 at y 611 is skipped, switch row 11 at 541 drawn...
    scroll_to(ui, 100 + 12 * 70 - 611);  // 329
    draw(ui);
    EXPECT_FALSE(ui.row_drawn(12));
    // ...a switch at y 610 is drawn (row 14 at offset 470), a heading at 610 too.
    scroll_to(ui, 100 + 14 * 70 - 610);
    draw(ui);
    EXPECT_TRUE(ui.row_drawn(14));
    scroll_to(ui, 100 + 12 * 70 - 610);
    draw(ui);
    EXPECT_TRUE(ui.row_drawn(12));
    // A slider at y 591 is skipped, at 590 drawn.
    scroll_to(ui, 100 + 8 * 70 - 591);
    draw(ui);
    EXPECT_FALSE(ui.row_drawn(8));
    scroll_to(ui, 100 + 8 * 70 - 590);
    draw(ui);
    EXPECT_TRUE(ui.row_drawn(8));
    // The window-size button needs y <= 600; a fractional offset is tested exactly.
    scroll_to(ui, 100 + 13 * 70 - 600.5);
    // The offset is 409.5, so the row is at 600.5. Truncating that to 600 before the comparison
    // would wrongly let the button through.
    draw(ui);
    EXPECT_FALSE(ui.row_drawn(13));
    scroll_to(ui, 100 + 13 * 70 - 600);
    draw(ui);
    EXPECT_TRUE(ui.row_drawn(13));
}

// A stored size outside the list keeps its own caption, while the selection falls back to index 1.
// The first press therefore steps to index 2, 1024x768, and overwrites the stored size.
TEST_F(SettingsUITest, StoredSizeNotInTheList) {
    settings.screen_width = 1600;
    settings.screen_height = 900;
    SettingsUI ui(900, 700, settings);
    EXPECT_EQ(ui.resolution_btn.text, "1600 x 900");
    EXPECT_EQ(ui.selected_resolution, 1);
    scroll_to(ui, 510);
    draw(ui);
    EXPECT_EQ(ui.resolution_btn.text, "1600 x 900");  // the caption follows the record
    const SettingsChanges c = ui.handle_event(mouse_down(300, 510));
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.get_int("screen_width"), 1024);
    EXPECT_EQ(c.get_int("screen_height"), 768);
    EXPECT_EQ(ui.selected_resolution, 2);
    EXPECT_EQ(settings.screen_width, 1024);
    EXPECT_EQ(settings.screen_height, 768);
    EXPECT_EQ(ui.resolution_btn.text, "1024 x 768");
}

// Starts at index 4 (1366x768), so three presses visit 5, 0 and 1. One draw is enough for all of
// them, because the offset does not change and the button stays where it was.
TEST_F(SettingsUITest, WindowSizeCyclesAndWraps) {
    settings.screen_width = 1366;
    settings.screen_height = 768;
    SettingsUI ui(900, 700, settings);
    scroll_to(ui, 510);
    draw(ui);
    const std::pair<int, int> want[] = {{1920, 1080}, {800, 600}, {900, 700}};
    for (const auto& [w, h] : want) {
        // Any button: the right one here.
        const SettingsChanges c = ui.handle_event(mouse_down(460, 530, SDL_BUTTON_RIGHT));
        ASSERT_EQ(c.size(), 2u);
        // Alphabetical order would put screen_height first, so this fixes the reporting order as
        // width, then height.
        EXPECT_EQ(c.begin()->first, "screen_width");
        EXPECT_EQ(c.at("screen_width"), SettingValue(w));
        EXPECT_EQ(c.at("screen_height"), SettingValue(h));
        EXPECT_EQ(settings.screen_width, w);
        EXPECT_EQ(settings.screen_height, h);
        EXPECT_EQ(ui.resolution_btn.text, std::to_string(w) + " x " + std::to_string(h));
    }
    EXPECT_EQ(ui.selected_resolution, 1);
}

// No draw comes first: unlike the controls in rows, Back and Apply take presses straight after
// construction. Each click is reported as a single entry holding true, and the copy taken
// beforehand shows that neither button edits the record.
TEST_F(SettingsUITest, BackAndApplyWithAnyButtonLeaveTheRecordAlone) {
    SettingsUI ui(900, 700, settings);
    const GameSettings before = settings;
    for (int button : {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT}) {
        SettingsChanges back = ui.handle_event(mouse_down(30, 30, button));
        EXPECT_EQ(back.size(), 1u);
        EXPECT_TRUE(back.back_clicked());
        EXPECT_FALSE(back.apply_clicked());
        SettingsChanges apply = ui.handle_event(mouse_down(870, 60, button));
        EXPECT_EQ(apply.size(), 1u);
        EXPECT_TRUE(apply.apply_clicked());
        EXPECT_TRUE(apply.has("apply_clicked"));
        EXPECT_EQ(apply.at("apply_clicked"), SettingValue(true));
    }
    EXPECT_EQ(settings, before);
    EXPECT_EQ(ui.selected_resolution, 1);
}

TEST_F(SettingsUITest, SwitchPressReportsExactlyItsField) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    // Member pointers let one loop pair each switch with its record field and its reported name,
    // so a switch wired to the wrong field fails.
    struct Case {
        ToggleSwitch SettingsUI::*control;
        bool GameSettings::*field;
        const char* key;
    };
    const Case cases[] = {
        {&SettingsUI::music_switch, &GameSettings::music_enabled, "music_enabled"},
        {&SettingsUI::sound_switch, &GameSettings::sound_enabled, "sound_enabled"},
        {&SettingsUI::effects_switch, &GameSettings::effects_enabled, "effects_enabled"},
        {&SettingsUI::particles_switch, &GameSettings::particle_effects, "particle_effects"},
    };
    for (const Case& c : cases) {
        // Read before the press, because handle_event changes the record itself.
        const bool old = settings.*c.field;
        const Point p = on_pill(ui.*c.control);
        const SettingsChanges changes = ui.handle_event(mouse_down(p.x, p.y));
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_EQ(changes.get_bool(c.key), !old);
        EXPECT_EQ(settings.*c.field, !old);
        EXPECT_EQ((ui.*c.control).state, !old);
        // The change is reported on the press; the release must not report it again or toggle
        // back.
        EXPECT_TRUE(ui.handle_event(mouse_up(p.x, p.y)).empty());
    }
    // The lower switches once scrolled into view.
    scroll_to(ui, 510);
    draw(ui);
    const Case lower[] = {
        {&SettingsUI::tutorial_switch, &GameSettings::show_tutorial, "show_tutorial"},
        {&SettingsUI::auto_draw_switch, &GameSettings::auto_draw, "auto_draw"},
        {&SettingsUI::fullscreen_switch, &GameSettings::fullscreen, "fullscreen"},
    };
    for (const Case& c : lower) {
        const bool old = settings.*c.field;
        // Taken after the draw, since the pill moves with its row.
        const Point p = on_pill(ui.*c.control);
        const SettingsChanges changes = ui.handle_event(mouse_down(p.x, p.y, SDL_BUTTON_MIDDLE));
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_EQ(changes.get_bool(c.key), !old);
        EXPECT_EQ(settings.*c.field, !old);
    }
}

// A press alone reports nothing; changes come from the motions that follow. Once the drag has
// started, only x counts, so the motions at y 400 and 300 still act on a slider at y 170.
TEST_F(SettingsUITest, SliderDragReportsEveryChangingMotion) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    const Rect track = ui.music_slider.slider_rect;
    ASSERT_EQ(track.y, 170);
    EXPECT_TRUE(ui.handle_event(mouse_down(track.x + track.w / 2, track.y + 5)).empty());
    const SettingsChanges quarter = ui.handle_event(mouse_motion(track.x + track.w / 4, 400));
    ASSERT_EQ(quarter.size(), 1u);
    EXPECT_DOUBLE_EQ(*quarter.get_double("music_volume"), 0.25);
    EXPECT_DOUBLE_EQ(settings.music_volume, 0.25);
    // Same place again: nothing changed, nothing reported.
    EXPECT_TRUE(ui.handle_event(mouse_motion(track.x + track.w / 4, 300)).empty());
    // 50 pixels past the right end of the track is held to the maximum, 1.0.
    const SettingsChanges full = ui.handle_event(mouse_motion(track.right() + 50, 175));
    EXPECT_DOUBLE_EQ(*full.get_double("music_volume"), 1.0);
    // The release ends the drag wherever it happens, here far from the slider, so the motion after
    // it leaves the volume at 1.0.
    EXPECT_TRUE(ui.handle_event(mouse_up(0, 0)).empty());
    EXPECT_TRUE(ui.handle_event(mouse_motion(track.x, 175)).empty());
    EXPECT_DOUBLE_EQ(settings.music_volume, 1.0);
    EXPECT_DOUBLE_EQ(settings.sound_volume, 0.8);
}

TEST_F(SettingsUITest, EventsTheScrollPanelTakesChangeNothing) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    const GameSettings before = settings;
    // The wheel over a switch's pill.
    pointer.pos = on_pill(ui.music_switch);
    EXPECT_TRUE(ui.handle_event(mouse_wheel(-1)).empty());
    EXPECT_EQ(ui.scroll_panel.get_scroll_offset(), 30.0);
    // A press on the handle, a drag and the release.
    const Rect handle = *ui.scroll_panel.scrollbar_handle_rect;
    EXPECT_TRUE(ui.handle_event(mouse_down(handle.x + 5, handle.y + 5)).empty());
    EXPECT_TRUE(ui.handle_event(mouse_motion(handle.x + 5, handle.y + 400)).empty());
    EXPECT_TRUE(ui.handle_event(mouse_up(handle.x + 5, handle.y + 400)).empty());
    EXPECT_GT(ui.scroll_panel.get_scroll_offset(), 30.0);
    // A press on the track below the handle pages down.
    scroll_to(ui, 0);
    EXPECT_TRUE(ui.handle_event(mouse_down(845, 630)).empty());
    EXPECT_GT(ui.scroll_panel.get_scroll_offset(), 0.0);
    EXPECT_EQ(settings, before);
}

// Return and Space do not work any control through handle_event, even with rows drawn.
TEST_F(SettingsUITest, KeyPressChangesNothing) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    const GameSettings before = settings;
    EXPECT_TRUE(ui.handle_event(key_down(SDLK_RETURN)).empty());
    EXPECT_TRUE(ui.handle_event(key_down(SDLK_SPACE)).empty());
    EXPECT_EQ(settings, before);
}

// A control takes presses only while its row was drawn in the latest frame.
TEST_F(SettingsUITest, NeverDrawnWindowSizeButtonTakesNoPress) {
    SettingsUI ui(900, 700, settings);
    // Its construction rectangle (0, 0, 200, 40) covers part of Back.
    const SettingsChanges on_back = ui.handle_event(mouse_down(30, 30));
    EXPECT_TRUE(on_back.back_clicked());
    EXPECT_EQ(on_back.size(), 1u);
    EXPECT_TRUE(ui.handle_event(mouse_down(170, 30)).empty());
    draw(ui);  // row 13 stays out of view at offset 0
    EXPECT_TRUE(ui.handle_event(mouse_down(170, 30)).empty());
    EXPECT_EQ(ui.selected_resolution, 1);
    EXPECT_EQ(settings.screen_width, 900);
}

// The press aims at slider_rect rather than rect, because layout has already moved rect to y 660.
// The motion after it would change the value if the press had started a drag.
TEST_F(SettingsUITest, UndrawnSliderIgnoresPressesOnItsOldTrack) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    ASSERT_FALSE(ui.row_drawn(8));
    // The KEY slider has never been drawn: its track is still where it was built,
    // near the top of the window, clear of Back and Apply.
    const Rect track = ui.key_effect_slider.slider_rect;
    const Point p{track.x + track.w - 5, track.y + 5};
    ASSERT_FALSE(ui.back_btn.rect.contains(p));
    EXPECT_TRUE(ui.handle_event(mouse_down(p.x, p.y)).empty());
    EXPECT_TRUE(ui.handle_event(mouse_motion(track.x, p.y)).empty());
    EXPECT_EQ(settings.key_effect_intensity, 1.0);
    EXPECT_FALSE(ui.key_effect_slider.is_dragging);
}

// Row 10 at offset 170 is at 100 + 700 - 170 = 630, past the 610 limit for switches. The press at
// y 635 is inside both the pill and the panel, which ends at 640, so only the undrawn row can be
// what rejects it. At offset 200 the row is at 600 and takes the press.
TEST_F(SettingsUITest, PartlyVisibleSwitchBelowTheLimitTakesNoPress) {
    SettingsUI ui(900, 700, settings);
    scroll_to(ui, 170);  // row 10 at y 630: its pill shows its top 10 pixels in the panel
    draw(ui);
    ASSERT_FALSE(ui.row_drawn(10));
    const Rect pill = ui.tutorial_switch.pill();
    ASSERT_EQ(pill.y, 630);
    EXPECT_TRUE(ui.handle_event(mouse_down(pill.x + 20, 635)).empty());
    EXPECT_TRUE(settings.show_tutorial);
    // Scrolled so that the row is drawn, the same switch takes the press.
    scroll_to(ui, 200);
    draw(ui);
    ASSERT_TRUE(ui.row_drawn(10));
    const Point p = on_pill(ui.tutorial_switch);
    EXPECT_EQ(ui.handle_event(mouse_down(p.x, p.y)).get_bool("show_tutorial"), false);
}

// Row 3 covers y 310 to 339 before scrolling, and row 10 covers 290 to 319 after it. The press
// uses y 315 because it falls within both, so a stale music switch rectangle would catch it.
TEST_F(SettingsUITest, SwitchScrolledAwayTakesNoPressAtItsOldPlace) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    const Point old_music = on_pill(ui.music_switch);  // row 3 at y 310
    ASSERT_TRUE(ui.music_switch.pill().contains(old_music.x, 315));
    scroll_to(ui, 510);
    draw(ui);
    EXPECT_FALSE(ui.row_drawn(3));
    EXPECT_EQ(ui.music_switch.rect.y, 310 - 510);
    // What lies there now is row 10 (y 290): the press reaches it, not the music switch.
    ASSERT_TRUE(ui.tutorial_switch.pill().contains(old_music.x, 315));
    const SettingsChanges c = ui.handle_event(mouse_down(old_music.x, 315));
    EXPECT_EQ(c.size(), 1u);
    EXPECT_TRUE(c.has("show_tutorial"));
    EXPECT_TRUE(settings.music_enabled);
}

// layout_rows moves the controls without painting. Afterwards row_fits answers for the new offset,
// while row_drawn still answers for the last frame, drawn at offset 0, where row 13 was out of
// view.
TEST_F(SettingsUITest, LayoutRowsGivesTruePositionsRightAfterKeyboardScrolling) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    scroll_to(ui, 510);
    ui.layout_rows();
    EXPECT_EQ(ui.key_effect_slider.rect, (Rect{70, 150, 760, 50}));
    EXPECT_EQ(ui.resolution_btn.rect, (Rect{270, 500, 200, 40}));
    EXPECT_TRUE(ui.row_fits(13));
    EXPECT_FALSE(ui.row_drawn(13));  // drawn only by the next frame
}

// The clip covers y 0 to 89 and the panel starts at 100, so any row pixels can appear only if draw
// replaces the clip for the rows. It must then put the caller's clip back.
TEST_F(SettingsUITest, RowsClipToThePanelWhateverClipTheCallerSet) {
    SettingsUI ui(900, 700, settings);
    // The caller's clip leaves the panel out; the rows are still drawn in it,
    // and the caller's clip is back afterwards.
    const SDL_Rect top{0, 0, 900, 90};
    SDL_SetClipRect(screen.get(), &top);
    draw(ui);
    EXPECT_GT(count_color(screen.get(), Rect{70, 100, 200, 30}, Colors::DARK_BLUE), 10);
    SDL_Rect after{};
    SDL_GetClipRect(screen.get(), &after);
    EXPECT_EQ((Rect{after.x, after.y, after.w, after.h}), (Rect{0, 0, 900, 90}));
    // Outside the panel the caller's clip held: Back and the hint were not drawn.
    EXPECT_EQ(count_color(screen.get(), Rect{0, 642, 900, 58}, Colors::RED), 0);
}

// The sample points avoid the controls: x 60 is inside the panel but left of the rows, which start
// at 70. At offset 0 the scroll handle is at the top of its track, so y 105 hits it. The hint is
// centred on x 450, and its compared area starts at y 642, below the panel's end at 640, so the
// outline stays out of the match.
TEST_F(SettingsUITest, DrawPaintsPanelTitleAndHint) {
    SettingsUI ui(900, 700, settings);
    draw(ui);
    EXPECT_EQ(rgb_at(screen, 5, 690), Colors::SKY_BLUE);
    EXPECT_EQ(rgb_at(screen, 51, 300), Colors::BLACK);       // panel outline
    EXPECT_EQ(rgb_at(screen, 60, 150), Colors::LIGHT_BLUE);  // panel fill
    EXPECT_EQ(rgb_at(screen, 845, 105), Colors::GRAY);       // scroll handle
    EXPECT_GT(count_color(screen.get(), Rect{70, 100, 200, 30}, Colors::DARK_BLUE), 10);
    const Font& small = *find_font(table_fonts(), "small");
    const char* hint = "注意：分辨率更改将在下次启动游戏时生效";
    const TextSize hs = text_size(small, hint, Colors::RED);
    SurfacePtr sky = window(900, 700);
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), small, hint, Colors::RED,
                           Point{450 - hs.w / 2, 660}, Rect{0, 642, 900, 58}));
}

}  // namespace
}  // namespace quillbrook
