/*
 * Feeds mouse events to sliders and toggle switches and compares their drawn rows with reference
 * text and single pixels. In both widgets handle_event returns true just when that event changed
 * the value or state, so a press that starts a slider drag returns false. A slider's track has one
 * place after construction and another after a draw, and hit tests follow the latest one; whether
 * a test draws first therefore decides which coordinates work. An optional scroll panel can mark
 * an event as consumed, and the widgets then leave it alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/pointer.h"
#include "ui/widgets/scroll_panel.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/toggle_switch.h"

namespace quillbrook {
namespace {
using testing::mouse_down;
using testing::mouse_motion;
using testing::mouse_up;
using testing::rgb_at;

// A row of the settings screen: 500 wide, 40 high at (100, 200).
Slider row_slider(double v = 0.5) {
    return Slider(Rect{100, 200, 500, 40}, 0.0, 1.0, v, "音乐音量");
}

TEST(Slider, ConstructionPlacesTheTrackInsideTheRow) {
    const Slider s = row_slider();
    // The track is inset by 10 on both sides, 100 + 10 and 500 - 20, and its top lies 5 above the
    // row's middle: 200 + 20 - 5 = 215. With the odd height 41 below, the half is truncated to 20,
    // giving 15.
    EXPECT_EQ(s.slider_rect, (Rect{110, 215, 480, 10}));
    EXPECT_EQ(s.knob_radius, 12);
    EXPECT_EQ(s.value, 0.5);
    EXPECT_FALSE(s.is_dragging);
    const Slider d(Rect{0, 0, 100, 41});
    EXPECT_EQ(d.min_value, 0.0);
    EXPECT_EQ(d.max_value, 1.0);
    EXPECT_EQ(d.value, 0.5);
    EXPECT_EQ(d.label, "");
    EXPECT_EQ(d.slider_rect, (Rect{10, 15, 80, 10}));
}

TEST(Slider, APressStartsADragWithoutChangingTheValueAndMotionSetsIt) {
    Slider s = row_slider();  // never drawn: track (110, 215, 480, 10), knob at (350, 220)
    EXPECT_FALSE(s.handle_event(mouse_down(130, 220)));  // on the track, far from the knob
    EXPECT_TRUE(s.is_dragging);
    EXPECT_EQ(s.value, 0.5);
    EXPECT_TRUE(s.handle_event(mouse_motion(230, 400)));
    // The value is the pointer's distance along the track, (230 - 110) / 480 = 0.25. The height is
    // ignored during a drag, and positions beyond either end are clamped, so moving on from 590 to
    // 2000 changes nothing and returns false.
    EXPECT_DOUBLE_EQ(s.value, 120.0 / 480);
    EXPECT_FALSE(s.handle_event(mouse_motion(230, 0)));  // same x: no change
    EXPECT_TRUE(s.handle_event(mouse_motion(20, 0)));
    EXPECT_EQ(s.value, 0.0);
    EXPECT_TRUE(s.handle_event(mouse_motion(590, 0)));  // the right edge itself
    EXPECT_EQ(s.value, 1.0);
    EXPECT_FALSE(s.handle_event(mouse_motion(2000, 0)));
    EXPECT_EQ(s.value, 1.0);
    EXPECT_FALSE(s.handle_event(mouse_up(5, 5)));  // anywhere
    EXPECT_FALSE(s.is_dragging);
    EXPECT_FALSE(s.handle_event(mouse_motion(300, 220)));
    EXPECT_EQ(s.value, 1.0);
}

TEST(Slider, TheKnobCircleReachesAboveAndBelowTheTrack) {
    struct Case {
        Point p;
        bool drags;
    };
    // The knob is centred at (350, 220) with radius 12 and its rim counts as a hit: 208 and 232
    // are 12 away, 207 is 13. The point (357, 212) lies above the track, but 49 + 64 = 113 is
    // within 144. The track itself covers columns 110 to 589.
    const Case cases[] = {{{350, 208}, true}, {{350, 232}, true}, {{350, 207}, false},
                          {{357, 212}, true}, {{362, 220}, true}, {{600, 220}, false},
                          {{589, 224}, true}, {{109, 220}, false}};
    for (const Case& c : cases) {
        Slider s = row_slider();
        s.handle_event(mouse_down(c.p.x, c.p.y));
        EXPECT_EQ(s.is_dragging, c.drags) << c.p.x << "," << c.p.y;
    }
}

TEST(Slider, DrawMovesTheTrackToTheMiddleOfTheRow) {
    const Font font = testing::test_font(20);
    Slider s = row_slider(0.25);
    auto screen = testing::window(900, 400);
    s.draw(screen.get(), font);
    EXPECT_EQ(s.slider_rect, (Rect{350, 200, 480, 10}));
    // The knob sits at 350 + 0.25 * 480 = 470, half the track's height below its top.
    EXPECT_EQ(s.knob_center(), (Point{470, 205}));
    EXPECT_EQ(rgb_at(screen, 470, 205), Colors::BLUE);   // knob
    EXPECT_EQ(rgb_at(screen, 459, 205), Colors::BLACK);  // its outline (radius 12)
    EXPECT_EQ(rgb_at(screen, 600, 205), Colors::GRAY);   // track
    EXPECT_EQ(rgb_at(screen, 600, 200), Colors::BLACK);  // track outline
    EXPECT_EQ(rgb_at(screen, 600, 212), Colors::SKY_BLUE);
    // Hit tests use the drawn track now: a press at the old track does nothing.
    EXPECT_FALSE(s.handle_event(mouse_down(130, 220)));
    EXPECT_FALSE(s.is_dragging);
    s.rect.y = 300;  // the owner moves the row: the next draw follows
    s.draw(screen.get(), font);
    EXPECT_EQ(s.slider_rect.y, 300);
}

TEST(Slider, CaptionAndPercentagePlacement) {
    const Font font = testing::test_font(20);
    struct Case {
        double value;
        const char* text;
    };
    // The percentage is truncated, not rounded. 0.29 * 100 is slightly below 29 in floating point
    // and so shows 28%, and 0.999 shows 99%.
    for (const Case c : {Case{0.5, "50%"}, Case{1.0, "100%"}, Case{0.29, "28%"}, Case{0.999, "99%"},
                         Case{0.0, "0%"}}) {
        SCOPED_TRACE(c.text);
        Slider s = row_slider(c.value);
        auto screen = testing::window(900, 300);
        s.draw(screen.get(), font);
        auto bg = testing::window(900, 300);
        auto label = testing::expected_text(bg.get(), font, "音乐音量", Colors::BLACK, {100, 200});
        // The compared area stops at column 329 because the knob at value 0 is centred on 350 and
        // reaches back to 338.
        EXPECT_TRUE(testing::same_pixels(screen.get(), label.get(), Rect{0, 190, 330, 60}));
        auto value = testing::expected_text(bg.get(), font, c.text, Colors::BLACK, {840, 200});
        // Starting at 843 keeps the knob out of the comparison: at value 1 it is centred on 830
        // and its radius of 12 reaches 842.
        EXPECT_TRUE(testing::same_pixels(screen.get(), value.get(), Rect{843, 190, 57, 60}));
    }
}

TEST(Slider, AValueOutsideItsRangeShowsClampedAndStaysAsItIs) {
    const Font font = testing::test_font(20);
    struct Case {
        double value;
        const char* text;
        int knob_x;  // track from 350, 480 wide once drawn
    };
    // Finite values are clamped to the nearer end, however large. NaN and infinity show as 0%
    // instead, so HUGE_VAL ends up at the left while 1e300 is at the right.
    const Case cases[] = {{1e7, "100%", 830},   {1e300, "100%", 830}, {1.5, "100%", 830},
                          {-3e9, "0%", 350},    {-0.25, "0%", 350},   {std::nan(""), "0%", 350},
                          {HUGE_VAL, "0%", 350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Slider s = row_slider(c.value);
        auto screen = testing::window(900, 300);
        s.draw(screen.get(), font);
        EXPECT_EQ(s.knob_center(), (Point{c.knob_x, 205}));
        auto bg = testing::window(900, 300);
        auto value = testing::expected_text(bg.get(), font, c.text, Colors::BLACK, {840, 200});
        EXPECT_TRUE(testing::same_pixels(screen.get(), value.get(), Rect{843, 190, 57, 60}));
        // NaN never compares equal to itself, so that case needs its own test.
        EXPECT_TRUE(s.value == c.value || (std::isnan(c.value) && std::isnan(s.value)))
            << "the stored value is kept";
        // The knob takes presses where it is shown.
        EXPECT_FALSE(s.handle_event(mouse_down(c.knob_x, 212)));
        EXPECT_TRUE(s.is_dragging);
    }
}

TEST(Slider, AnEventTheScrollPanelConsumedIsIgnored) {
    ScrollPanel panel(0, 0, 900, 300, 1000);
    ASSERT_TRUE(panel.handle_event(mouse_down(895, 10)));  // the handle
    Slider s = row_slider();
    // The drag is set by hand so that the motion would otherwise move the value to (200 - 110) /
    // 480. The release is ignored too, which leaves the drag on.
    s.is_dragging = true;
    EXPECT_FALSE(s.handle_event(mouse_motion(200, 220), &panel));
    EXPECT_EQ(s.value, 0.5);
    EXPECT_FALSE(s.handle_event(mouse_up(200, 220), &panel));
    EXPECT_TRUE(s.is_dragging);
}

TEST(Slider, WritingTheValueFromOutsideIsNotReportedLater) {
    Slider s = row_slider();
    s.value = 0.8;
    // The return value speaks of this event alone; it does not compare the value with the one at
    // the previous call.
    EXPECT_FALSE(s.handle_event(mouse_motion(300, 220)));
    EXPECT_FALSE(s.handle_event(mouse_down(0, 0)));
    EXPECT_EQ(s.value, 0.8);
}

TEST(ToggleSwitch, APressInsideThePillFlipsTheState) {
    ToggleSwitch t(Rect{100, 200, 500, 40}, true, "音效");
    EXPECT_EQ(t.pill(), (Rect{540, 200, 60, 30}));
    struct Case {
        Point p;
        bool flips;
    };
    // The pill is hit from 540 to 599 and from 200 to 229, with the right and bottom edges
    // excluded. Presses on the caption or the state text do nothing. One switch runs through all
    // the cases, so each starts from the state the previous one left.
    const Case cases[] = {{{540, 200}, true},  {{599, 229}, true},  {{539, 200}, false},
                          {{600, 210}, false}, {{570, 230}, false}, {{120, 210}, false},
                          {{610, 205}, false}};
    for (const Case& c : cases) {
        const bool before = t.state;
        EXPECT_EQ(t.handle_event(mouse_down(c.p.x, c.p.y)), c.flips) << c.p.x << "," << c.p.y;
        EXPECT_EQ(t.state, c.flips ? !before : before);
    }
    EXPECT_FALSE(t.handle_event(mouse_up(570, 210)));
    EXPECT_FALSE(t.handle_event(mouse_motion(570, 210)));
    ToggleSwitch d(Rect{0, 0, 100, 30});
    EXPECT_TRUE(d.state);
    EXPECT_EQ(d.label, "");
}

TEST(ToggleSwitch, AnEventTheScrollPanelConsumedIsIgnored) {
    ScrollPanel panel(0, 0, 900, 300, 1000);
    panel.event_handled = true;
    ToggleSwitch t(Rect{100, 200, 500, 40});
    EXPECT_FALSE(t.handle_event(mouse_down(570, 210), &panel));
    EXPECT_TRUE(t.state);
    panel.event_handled = false;
    EXPECT_TRUE(t.handle_event(mouse_down(570, 210), &panel));
    EXPECT_FALSE(t.state);
}

TEST(ToggleSwitch, DrawsPillKnobAndStateText) {
    const Font font = testing::test_font(20);
    struct Case {
        bool state;
        Rgb pill;
        Point knob;
        const char* text;
    };
    const Case cases[] = {{true, Colors::GREEN, {582, 215}, "开"},
                          {false, Colors::GRAY, {558, 215}, "关"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ToggleSwitch t(Rect{100, 200, 500, 40}, c.state, "语音");
        auto screen = testing::window(900, 300);
        t.draw(screen.get(), font);
        EXPECT_EQ(rgb_at(screen, c.knob.x, c.knob.y), Colors::WHITE);
        EXPECT_EQ(rgb_at(screen, c.knob.x - 11, c.knob.y), Colors::BLACK);  // knob outline
        // The knob is 18 pixels from one end of the pill, at 600 - 18 or 540 + 18, so the pill's
        // own colour is sampled near the opposite end.
        const int other_side = c.state ? 550 : 590;
        EXPECT_EQ(rgb_at(screen, other_side, 215), c.pill);
        EXPECT_EQ(rgb_at(screen, 540, 200), Colors::SKY_BLUE);  // rounded-off corner
        EXPECT_EQ(rgb_at(screen, 570, 200), Colors::BLACK);     // outline
        auto bg = testing::window(900, 300);
        // The state text starts 10 pixels after the pill's right edge at 600. The two compared
        // areas, from 601 on and up to 529, leave the pill out.
        auto text = testing::expected_text(bg.get(), font, c.text, Colors::BLACK, {610, 200});
        EXPECT_TRUE(testing::same_pixels(screen.get(), text.get(), Rect{601, 190, 299, 60}));
        auto label = testing::expected_text(bg.get(), font, "语音", Colors::BLACK, {100, 200});
        EXPECT_TRUE(testing::same_pixels(screen.get(), label.get(), Rect{0, 190, 530, 60}));
    }
}

}  // namespace
}  // namespace quillbrook
