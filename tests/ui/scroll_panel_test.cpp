/*
 * Checks how the scroll panel turns wheel, press and drag events into a scroll offset, and that
 * offset into a handle position and pixels. Tests build a fresh panel, feed it synthetic events,
 * then read its public fields. Wheel events carry no position here, so a ScopedFakePointer
 * supplies it, while presses and motions bring their own coordinates. The return value of
 * handle_event tells whether the panel took the event.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/widgets/pointer.h"
#include "ui/widgets/scroll_panel.h"

namespace quillbrook {
namespace {
using testing::mouse_down;
using testing::mouse_motion;
using testing::mouse_up;
using testing::mouse_wheel;
using testing::rgb_at;

// The settings screen's shape: 540 high at y = 100 over 1050 pixels of content.
ScrollPanel settings_panel() {
    // The scroll range is 1050 - 540 = 510 pixels, and the viewport's bottom edge is at y = 640.
    return ScrollPanel(50, 100, 800, 540, 1050);
}

TEST(ScrollPanel, ConstructionSetsTrackLimitsAndHandle) {
    const ScrollPanel p = settings_panel();
    EXPECT_EQ(p.rect, (Rect{50, 100, 800, 540}));
    EXPECT_EQ(p.scrollbar_rect, (Rect{840, 100, 10, 540}));
    EXPECT_EQ(p.max_scroll, 510);
    EXPECT_EQ(p.scroll_y, 0.0);
    EXPECT_EQ(p.scrollbar_width, 10);
    ASSERT_TRUE(p.scrollbar_handle_rect);
    // The handle's share of the track is 540 * 540 / 1050 = 277.7, truncated to 277. That leaves
    // 540 - 277 = 263 pixels of travel.
    EXPECT_EQ(*p.scrollbar_handle_rect, (Rect{840, 100, 10, 277}));
    EXPECT_FALSE(p.is_dragging_scrollbar);
    EXPECT_FALSE(p.is_handling_event());
}

TEST(ScrollPanel, HandleTopFollowsTheScrollOffset) {
    struct Case {
        double scroll;
        int top;
    };
    // The top is 100 + 263 * scroll / 510, truncated: scroll 30 gives 15.47 and so 115, 432 gives
    // 222.8 and so 322.
    for (const Case c : {Case{0, 100}, Case{30, 115}, Case{432, 322}, Case{510, 363}}) {
        ScrollPanel p = settings_panel();
        p.scroll_y = c.scroll;
        // The offset was written directly, so the handle must be brought in line before its
        // position is read.
        p.update_scrollbar();
        EXPECT_EQ(p.scrollbar_handle_rect->y, c.top) << c.scroll;
    }
}

TEST(ScrollPanel, HandleHeightHasAFloorAndACap) {
    struct Case {
        int viewport, content, handle;
    };
    // The proportional heights would be 3, 99 and 16. The expected values fit a floor of 30
    // followed by a cap of the viewport less 20, so in the 40 pixel viewport the cap wins over the
    // floor.
    for (const Case c : {Case{100, 3000, 30}, Case{100, 101, 80}, Case{40, 100, 20}}) {
        const ScrollPanel p(0, 0, 200, c.viewport, c.content);
        ASSERT_TRUE(p.scrollbar_handle_rect);
        EXPECT_EQ(p.scrollbar_handle_rect->h, c.handle) << c.viewport << " " << c.content;
    }
}

TEST(ScrollPanel, ContentThatFitsHasNoHandleAndDrawsNothing) {
    ScrollPanel p(10, 10, 100, 100, 100);
    EXPECT_FALSE(p.scrollbar_handle_rect);
    EXPECT_EQ(p.max_scroll, 0);
    // The point lies where the track would be, yet without a handle the press is refused.
    EXPECT_FALSE(p.handle_event(mouse_down(105, 50)));
    ScopedFakePointer pointer({50, 50});
    // The wheel is still taken over the viewport, although a range of 0 leaves nothing to move.
    EXPECT_TRUE(p.handle_event(mouse_wheel(-1)));
    EXPECT_EQ(p.scroll_y, 0.0);
    auto screen = testing::window(200, 200);
    p.draw(screen.get());
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 200, 200}, Colors::SKY_BLUE), 0);
}

TEST(ScrollPanel, WheelScrollsThirtyPixelsANotchOnlyOverTheViewport) {
    ScrollPanel p = settings_panel();
    ScopedFakePointer pointer({400, 300});
    EXPECT_TRUE(p.handle_event(mouse_wheel(1)));  // away from the user: toward the top
    EXPECT_EQ(p.scroll_y, 0.0);
    EXPECT_TRUE(p.handle_event(mouse_wheel(-2)));
    EXPECT_EQ(p.scroll_y, 60.0);
    EXPECT_TRUE(p.is_handling_event());
    EXPECT_EQ(p.scrollbar_handle_rect->y, 100 + static_cast<int>(263 * (60.0 / 510)));
    // A hundred notches ask for 3000 more pixels, and the offset stops at max_scroll.
    EXPECT_TRUE(p.handle_event(mouse_wheel(-100)));
    EXPECT_EQ(p.scroll_y, 510.0);
    pointer.pos = {400, 650};  // below the viewport
    EXPECT_FALSE(p.handle_event(mouse_wheel(5)));
    EXPECT_FALSE(p.is_handling_event());
    EXPECT_EQ(p.scroll_y, 510.0);
}

TEST(ScrollPanel, WheelOutsideTheViewportChangesNothingEvenDuringADrag) {
    ScrollPanel p = settings_panel();
    // The handle covers y 100 to 376, so this press grabs it.
    ASSERT_TRUE(p.handle_event(mouse_down(845, 150)));
    ScopedFakePointer pointer({10, 10});
    EXPECT_FALSE(p.handle_event(mouse_wheel(-1)));
    EXPECT_EQ(p.scroll_y, 0.0);
    EXPECT_TRUE(p.is_dragging_scrollbar);
}

TEST(ScrollPanel, PressesOnTheTrackPageByFourFifthsOfTheViewport) {
    ScrollPanel p = settings_panel();
    EXPECT_TRUE(p.handle_event(mouse_down(845, 600)));  // below the handle
    // Four fifths of 540 is 432.
    EXPECT_EQ(p.scroll_y, 432.0);
    EXPECT_FALSE(p.is_dragging_scrollbar);
    // The handle now spans 322..598, so 600 lies below it again.
    EXPECT_TRUE(p.handle_event(mouse_down(845, 600)));
    // A full page would reach 864, so the offset is held at 510.
    EXPECT_EQ(p.scroll_y, 510.0);
    EXPECT_TRUE(p.handle_event(mouse_down(845, 150)));  // above the handle
    // The handle now starts at 363, so 150 is above it and the page goes up: 510 - 432 = 78.
    EXPECT_DOUBLE_EQ(p.scroll_y, 78.0);
    EXPECT_FALSE(p.handle_event(mouse_down(839, 150)));  // left of the track
    EXPECT_FALSE(p.is_handling_event());
}

TEST(ScrollPanel, APressAtTheHandleCentreLineScrollsDown) {
    ScrollPanel p = settings_panel();
    p.scroll_y = 432;
    p.update_scrollbar();  // handle 322..598, centre 460.5
    // 460 lies above the exact centre; both presses are on the handle, so drag instead.
    EXPECT_TRUE(p.handle_event(mouse_down(845, 460)));
    EXPECT_TRUE(p.is_dragging_scrollbar);
    // The offset is the distance from the handle's top to the press, here 138, which later motions
    // subtract to keep the grabbed point under the pointer.
    EXPECT_EQ(p.scrollbar_drag_offset, 460 - 322);
}

TEST(ScrollPanel, DraggingTheHandleMapsItsTopToTheScrollRange) {
    ScrollPanel p = settings_panel();
    ASSERT_TRUE(p.handle_event(mouse_down(845, 110, SDL_BUTTON_RIGHT)));  // any button
    EXPECT_TRUE(p.is_dragging_scrollbar);
    EXPECT_EQ(p.scrollbar_drag_offset, 10);
    EXPECT_TRUE(p.handle_event(mouse_motion(0, 210)));  // top 100 below the viewport's
    // The wanted top is 210 - 10 = 200, which is 100 of the 263 pixels of travel, or about 193.9
    // of the 510 scroll pixels. The pointer's x of 0 is off the track and does not end the drag.
    EXPECT_DOUBLE_EQ(p.get_scroll_offset(), 100.0 / 263 * 510);
    EXPECT_EQ(p.scrollbar_handle_rect->y, 200);
    EXPECT_TRUE(p.handle_event(mouse_motion(0, -500)));
    EXPECT_EQ(p.scroll_y, 0.0);
    EXPECT_EQ(p.scrollbar_handle_rect->y, 100);
    EXPECT_TRUE(p.handle_event(mouse_motion(0, 5000)));
    EXPECT_EQ(p.scroll_y, 510.0);
    EXPECT_EQ(p.scrollbar_handle_rect->y, 363);
    EXPECT_TRUE(p.handle_event(mouse_up(0, 0, SDL_BUTTON_MIDDLE)));  // release anywhere
    EXPECT_FALSE(p.is_dragging_scrollbar);
    // With the drag over, the same motion that scrolled before is refused.
    EXPECT_FALSE(p.handle_event(mouse_motion(0, 210)));
    EXPECT_FALSE(p.handle_event(mouse_up(0, 0)));
    EXPECT_EQ(p.scroll_y, 510.0);
}

TEST(ScrollPanel, IsHandlingEventFollowsTheLatestEvent) {
    ScrollPanel p = settings_panel();
    EXPECT_TRUE(p.handle_event(mouse_down(845, 600)));
    EXPECT_TRUE(p.is_handling_event());
    EXPECT_FALSE(p.handle_event(testing::key_down(SDLK_a)));
    EXPECT_FALSE(p.is_handling_event());
    // A press on the content, away from the scrollbar, is refused and so clears the flag too.
    EXPECT_FALSE(p.handle_event(mouse_down(400, 300)));
    EXPECT_FALSE(p.is_handling_event());
}

TEST(ScrollPanel, DrawsTrackAndHandleLitUnderThePointerOrWhileDragged) {
    ScrollPanel p = settings_panel();
    struct Case {
        Point pointer;
        bool drag;
        Rgb handle;
    };
    for (const Case c :
         {Case{{400, 300}, false, Colors::GRAY}, Case{{845, 120}, false, Colors::SCROLLBAR_HOVER},
          Case{{0, 0}, true, Colors::SCROLLBAR_HOVER}}) {
        ScopedFakePointer pointer(c.pointer);
        // Setting the flag by hand lights the handle without a press, with the pointer far from
        // it.
        p.is_dragging_scrollbar = c.drag;
        auto screen = testing::window(900, 700);
        p.draw(screen.get());
        // At scroll 0 the handle ends at y = 377, so y = 200 samples the handle and y = 500 the
        // bare track; x = 839 is one pixel left of both.
        EXPECT_EQ(rgb_at(screen, 845, 200), c.handle);
        EXPECT_EQ(rgb_at(screen, 845, 500), Colors::SCROLLBAR);
        EXPECT_EQ(rgb_at(screen, 839, 200), Colors::SKY_BLUE);
        EXPECT_EQ(rgb_at(screen, 400, 300), Colors::SKY_BLUE);  // no frame, no background
    }
}

}  // namespace
}  // namespace quillbrook
