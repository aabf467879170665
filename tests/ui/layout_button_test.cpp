/*
 * Pins the arithmetic of window scaling and the look and hit area of a button. The layout tests
 * build a LayoutManager per window size and compare its factors, card sizes and font sizes with a
 * table worked out against a 900 by 700 reference. The button tests set the hover and focus flags,
 * draw into an off-screen window and read back single pixels, then compare the caption with one
 * rendered separately through the same text cache.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/button.h"
#include "ui/widgets/layout.h"

namespace quillbrook {
namespace {
using testing::rgb_at;

TEST(LayoutManager, ScalesAtTheOfferedWindowSizes) {
    struct Case {
        int w, h;
        double sx, sy, safe;
        std::pair<int, int> card;
        int f36, f20, f16;
    };
    // Width / 900 and height / 700 give the two factors, and the smaller one, held between 0.7 and
    // 1.5, is the safe scale. At 1920 by 1080 the smaller is 1.54, cut to 1.5; at 640 by 480 it is
    // 0.69, raised to 0.7. Cards stretch per axis from 60 by 90, while fonts use the safe scale,
    // truncate and stop at 12: 16 * 0.7 = 11.2 becomes 12.
    const Case cases[] = {
        {900, 700, 1.0, 1.0, 1.0, {60, 90}, 36, 20, 16},
        {800,
         600,
         0.8888888888888888,
         0.8571428571428571,
         0.8571428571428571,
         {53, 77},
         30,
         17,
         13},
        {1024,
         768,
         1.1377777777777778,
         1.0971428571428572,
         1.0971428571428572,
         {68, 98},
         39,
         21,
         17},
        {1280,
         720,
         1.4222222222222223,
         1.0285714285714285,
         1.0285714285714285,
         {85, 92},
         37,
         20,
         16},
        {1366,
         768,
         1.5177777777777777,
         1.0971428571428572,
         1.0971428571428572,
         {91, 98},
         39,
         21,
         17},
        {1920, 1080, 2.1333333333333333, 1.542857142857143, 1.5, {128, 138}, 54, 30, 24},
        {640, 480, 0.7111111111111111, 0.6857142857142857, 0.7, {42, 61}, 25, 14, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const LayoutManager l(c.w, c.h);
        EXPECT_EQ(l.scale_x, c.sx);
        EXPECT_EQ(l.scale_y, c.sy);
        EXPECT_EQ(l.safe_scale, c.safe);
        // Unlike safe_scale this one is not held within limits, so the two differ in the last two
        // rows of the table.
        EXPECT_EQ(l.scale_min, std::min(c.sx, c.sy));
        EXPECT_EQ(l.ref_width, 900);
        EXPECT_EQ(l.ref_height, 700);
        EXPECT_EQ(l.get_card_size(), c.card);
        EXPECT_EQ(l.get_font_size(36), c.f36);
        EXPECT_EQ(l.get_font_size(20), c.f20);
        EXPECT_EQ(l.get_font_size(16), c.f16);
    }
}

TEST(LayoutManager, ScaleValueUsesTheStoredFactorAndTruncatesTowardZero) {
    struct Case {
        int w, h, value;
        const char* axis;
        int expected;
    };
    // 700 * 720 / 700 would be 720, yet 719 is expected: the factor is stored as a rounded double,
    // the product falls just short and truncation drops the rest. Likewise 105 gives 107, not 108.
    // Truncation is toward zero, so -8.9 becomes -8. An axis other than "x" or "y", including "X"
    // and the empty string, takes the safe scale.
    const Case cases[] = {
        {900, 700, 123, "x", 123},   {900, 700, 123, "y", 123},   {900, 700, 123, "both", 123},
        {1280, 720, 700, "y", 719},  {1280, 720, 105, "y", 107},  {1920, 1080, 100, "both", 150},
        {1920, 1080, 100, "x", 213}, {1920, 1080, 100, "X", 150}, {1920, 1080, 100, "", 150},
        {800, 600, -10, "x", -8},    {640, 480, 100, "both", 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.axis);
        EXPECT_EQ(LayoutManager(c.w, c.h).scale_value(c.value, c.axis), c.expected);
    }
    EXPECT_EQ(LayoutManager(1920, 1080).scale_value(100), 150);
}

TEST(Button, HoverFollowsTheRectangleRule) {
    Button b(Rect{10, 20, 100, 40}, "开始");
    EXPECT_FALSE(b.is_hovered);
    EXPECT_FALSE(b.is_focused);
    EXPECT_EQ(b.normal_color, Colors::WHITE);
    EXPECT_EQ(b.hover_color, Colors::HOVER);
    struct Case {
        Point p;
        bool inside;
    };
    // Left and top edges belong to the button, right and bottom do not: x runs from 10 to 109 and
    // y from 20 to 59. The outside points follow the inside ones, so they also show that the
    // stored flag is cleared again.
    for (const Case c : {Case{{10, 20}, true}, Case{{109, 59}, true}, Case{{110, 20}, false},
                         Case{{10, 60}, false}, Case{{9, 30}, false}}) {
        EXPECT_EQ(b.check_hover(c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(b.is_hovered, c.inside);
    }
}

TEST(Button, DrawsFillOutlineFocusFrameAndTheCentredCaption) {
    const Font font = testing::test_font(28);
    struct Case {
        bool hovered, focused;
        Rgb fill, frame_outer, frame_inner;  // pixels 0 and 2 inside the left edge
    };
    // Focus changes the frame from two black pixels to three blue ones, so the third pixel shows
    // the fill when unfocused. Hover changes the fill alone.
    const Case cases[] = {
        {false, false, Colors::WHITE, Colors::BLACK, Colors::WHITE},
        {true, false, Colors::HOVER, Colors::BLACK, Colors::HOVER},
        {false, true, Colors::WHITE, Colors::BLUE, Colors::BLUE},
        {true, true, Colors::HOVER, Colors::BLUE, Colors::BLUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hovered) + std::to_string(c.focused));
        auto screen = testing::window(300, 120);
        // Odd width and height make the rounding of the centre visible: 21 + 241 / 2 is 141 and 11
        // + 81 / 2 is 51 in whole numbers.
        Button b(Rect{21, 11, 241, 81}, "继续");
        b.is_hovered = c.hovered;
        b.is_focused = c.focused;
        b.draw(screen.get(), font);
        EXPECT_EQ(rgb_at(screen, 21, 50), c.frame_outer);
        EXPECT_EQ(rgb_at(screen, 22, 50), c.frame_outer);
        EXPECT_EQ(rgb_at(screen, 23, 50), c.frame_inner);
        EXPECT_EQ(rgb_at(screen, 261, 50), c.frame_outer);
        EXPECT_EQ(rgb_at(screen, 24, 50), c.fill);
        EXPECT_EQ(rgb_at(screen, 20, 50), Colors::SKY_BLUE);
        EXPECT_EQ(rgb_at(screen, 262, 50), Colors::SKY_BLUE);
        // The caption, exactly at (cx - tw / 2, cy - th / 2) over the fill.
        const TextSurface t = text_cache().render(font, "继续", Colors::BLACK);
        auto bg = testing::window(300, 120, c.fill);
        auto expected = testing::expected_text(bg.get(), font, "继续", Colors::BLACK,
                                               Point{141 - t->w / 2, 51 - t->h / 2});
        // The compared area is the button less three pixels on each side, which keeps even the
        // focus frame out of it.
        EXPECT_TRUE(testing::same_pixels(screen.get(), expected.get(), Rect{24, 14, 235, 75}));
    }
}

TEST(Button, ACaptionWiderThanTheButtonExtendsBeyondIt) {
    const Font font = testing::test_font(28);
    auto screen = testing::window(300, 100);
    // The body covers columns 140 to 159, ten pixels clear of both counted areas, so what is found
    // there must come from the caption.
    Button b(Rect{140, 30, 20, 40}, "一个很长很长的标题");
    b.draw(screen.get(), font);
    EXPECT_GT(testing::count_not(screen.get(), Rect{0, 0, 130, 100}, Colors::SKY_BLUE), 10);
    EXPECT_GT(testing::count_not(screen.get(), Rect{170, 0, 130, 100}, Colors::SKY_BLUE), 10);
}

}  // namespace
}  // namespace quillbrook
