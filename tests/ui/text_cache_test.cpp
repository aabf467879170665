/*
 * Checks that rendered text is kept and reused, that old entries leave when a bound is passed, and
 * that drawing through the cache puts pixels in the right place. Most tests compare
 * glyph_render_count before and after a step, since a rise means a real render and no change means
 * a hit. The counter is shared, so tests take a starting value instead of expecting absolute
 * numbers. Eviction tests use small caches of their own, while the drawing tests go through the
 * shared text_cache().
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/button.h"

namespace quillbrook {
namespace {

TEST(TextCache, RendersOnceAndReusesTheSurface) {
    TextCache cache;
    const Font font = testing::test_font(20);
    const auto before = glyph_render_count();
    const TextSurface a = cache.render(font, "设置", Colors::BLACK);
    EXPECT_EQ(glyph_render_count(), before + 1);
    const TextSurface b = cache.render(font, "设置", Colors::BLACK);
    // Equal pointers prove that the very same surface came back, not an equal copy.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(glyph_render_count(), before + 1);
    // Another colour, text or font is another entry.
    cache.render(font, "设置", Colors::RED);
    cache.render(font, "设置 ", Colors::BLACK);
    const Font same_file_same_size = testing::test_font(20);
    // A second Font opened from the same face at the same size does not share entries with the
    // first.
    cache.render(same_file_same_size, "设置", Colors::BLACK);
    // The four renders are the first one, the red one, the one with a trailing space and the one
    // with the second font.
    EXPECT_EQ(glyph_render_count(), before + 4);
    EXPECT_EQ(cache.size(), 4u);
}

TEST(TextCache, EvictsTheLeastRecentlyUsedEntry) {
    TextCache cache(3);
    const Font font = testing::test_font(16);
    cache.render(font, "a", Colors::BLACK);
    cache.render(font, "b", Colors::BLACK);
    cache.render(font, "c", Colors::BLACK);
    cache.render(font, "a", Colors::BLACK);  // a is now the most recent
    cache.render(font, "d", Colors::BLACK);  // b goes
    EXPECT_EQ(cache.size(), 3u);
    const auto before = glyph_render_count();
    // These lookups must come before b is asked for again, because rendering b into the full cache
    // would push out another entry.
    cache.render(font, "a", Colors::BLACK);
    cache.render(font, "c", Colors::BLACK);
    cache.render(font, "d", Colors::BLACK);
    EXPECT_EQ(glyph_render_count(), before);
    cache.render(font, "b", Colors::BLACK);
    EXPECT_EQ(glyph_render_count(), before + 1);
}

TEST(TextCache, IsBoundedByPixelBytesAndAnEvictedSurfaceStaysUsable) {
    const Font font = testing::test_font(40);
    TextCache cache(100, 1);  // every entry exceeds the byte bound alone
    const TextSurface held = cache.render(font, "保留", Colors::BLACK);
    cache.render(font, "其他", Colors::BLACK);
    // The newest entry stays although it is over the byte bound by itself; adding it pushed out
    // the earlier one.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_GT(held->w, 0);  // still owned by the caller
    EXPECT_GT(cache.bytes(), 1u);
}

TEST(TextCache, EmptyTextIsZeroWideAndOneLineHigh) {
    TextCache cache;
    const Font font = testing::test_font(24);
    const auto before = glyph_render_count();
    const TextSurface s = cache.render(font, "", Colors::BLACK);
    EXPECT_EQ(s->w, 0);
    // Keeping the line height lets layout code treat an empty label like a filled one.
    EXPECT_EQ(s->h, font.height());
    EXPECT_EQ(glyph_render_count(), before);
    auto screen = testing::window(20, 20, Colors::WHITE);
    draw_text(screen.get(), font, "", Colors::BLACK, Point{0, 0});
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 20, 20}, Colors::WHITE), 0);
}

TEST(TextCache, DrawTextPlacesByTopLeftOrCentreWithTruncatedHalves) {
    const Font font = testing::test_font(28);
    // The size is needed to work out the top left corner expected in the centred case.
    const TextSurface t = text_cache().render(font, "关于", Colors::BLACK);
    auto bg = testing::window(200, 100, Colors::WHITE);
    struct Case {
        bool centred;
        Point at;
        Point topleft;
    };
    const Case cases[] = {{false, {13, 7}, {13, 7}},
                          {true, {101, 51}, {101 - t->w / 2, 51 - t->h / 2}}};
    for (const Case& c : cases) {
        auto screen = testing::window(200, 100, Colors::WHITE);
        if (c.centred)
            draw_text_centered(screen.get(), font, "关于", Colors::BLACK, c.at);
        else
            draw_text(screen.get(), font, "关于", Colors::BLACK, c.at);
        auto expected = testing::expected_text(bg.get(), font, "关于", Colors::BLACK, c.topleft);
        EXPECT_TRUE(testing::same_pixels(screen.get(), expected.get(), Rect{0, 0, 200, 100}));
        // Two blank pictures would also match, so this makes sure that text was really drawn.
        EXPECT_GT(testing::count_not(screen.get(), Rect{0, 0, 200, 100}, Colors::WHITE), 20);
    }
}

TEST(TextCache, AnIdleRedrawOfCachedLabelsRendersNoGlyphs) {
    const Font font = testing::test_font(36);
    std::vector<Button> buttons;
    // The size is read before the new button is added, so the tops run 100, 170 and on to 450.
    for (const char* label : {"开始游戏", "无尽模式", "成就", "设置", "关于", "退出"})
        buttons.emplace_back(Rect{300, 100 + 70 * int(buttons.size()), 300, 60}, label);
    auto screen = testing::window(900, 700);
    for (const Button& b : buttons) b.draw(screen.get(), font);
    // Taken after one full pass, so the labels are cached whether or not an earlier test had
    // rendered them.
    const auto after_first = glyph_render_count();
    for (int frame = 0; frame < 5; ++frame)
        for (const Button& b : buttons) b.draw(screen.get(), font);
    EXPECT_EQ(glyph_render_count(), after_first);
}

}  // namespace
}  // namespace quillbrook
