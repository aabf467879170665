/*
 * Drives an explosion with a fake wall clock and checks how its radius, colour and alpha follow
 * the elapsed share of its duration, and what draw makes of them. The constructor takes its start
 * time from the clock, so the fake must exist first; after that a test moves the clock and calls
 * update, which returns true once the duration is over. Draw works from the current fields alone,
 * so some tests set them by hand.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/ui/ui_test_support.h"
#include "ui/widgets/explosion.h"

namespace quillbrook {
namespace {
using testing::rgb_at;

constexpr double T0 = 1'000'000.0;

// The difference may be negative, so the sum is done in int and narrowed at the end: over(223,
// 255, 85) is 223 + 2720 / 255 = 233.
std::uint8_t over(int dst, int src, int a) {
    return static_cast<std::uint8_t>(dst + (src - dst) * a / 255);
}

TEST(Explosion, FollowsTheSampleTableOverItsHalfSecond) {
    clock::ScopedFakeWallClock clock(T0);
    Explosion e(Point{200, 150});
    EXPECT_EQ(e.center, (Point{200, 150}));
    EXPECT_EQ(e.start_time, T0);
    EXPECT_EQ(e.duration, 0.5);
    EXPECT_EQ(e.radius, 0);
    EXPECT_EQ(e.color, Colors::ORANGE);
    EXPECT_EQ(e.alpha, 255);
    struct Sample {
        double progress;
        int radius;
        Rgb color;
        int alpha;
        bool over;
    };
    // The radius grows as 120 times the progress up to 60. The fade runs from 0.6 to 1 and
    // subtracts a truncated amount: at 0.7 a quarter is gone, 63.75 cut to 63, which leaves 192.
    const Sample samples[] = {
        {0.0, 0, {255, 165, 0}, 255, false},  {0.25, 30, {223, 187, 0}, 255, false},
        {0.5, 60, {191, 210, 0}, 255, false}, {0.7, 60, {191, 210, 0}, 192, false},
        {0.8, 60, {191, 210, 0}, 128, false}, {0.9, 60, {191, 210, 0}, 64, false},
        {1.0, 60, {191, 210, 0}, 0, true},    {3.0, 60, {191, 210, 0}, 0, true},
    };
    // The order of the samples matters. Updates during the fade leave radius and colour alone, so
    // the 60 expected from 0.7 on is what the 0.5 sample set.
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.progress);
        clock.now = T0 + s.progress * 0.5;
        EXPECT_EQ(e.update(), s.over);
        EXPECT_EQ(e.radius, s.radius);
        EXPECT_EQ(e.color, s.color);
        EXPECT_EQ(e.alpha, s.alpha);
    }
}

TEST(Explosion, DrawsAnOpaqueCoreUnderAGlowOfAThirdOfItsAlpha) {
    struct Case {
        int radius, alpha;
    };
    for (const Case c : {Case{30, 255}, Case{60, 192}, Case{60, 64}}) {
        SCOPED_TRACE(std::to_string(c.radius) + " " + std::to_string(c.alpha));
        clock::ScopedFakeWallClock clock(T0);
        Explosion e(Point{200, 150});
        e.radius = c.radius;
        e.alpha = c.alpha;
        e.color = Rgb{223, 187, 0};
        auto screen = testing::window(400, 300, Colors::BLACK);
        e.draw(screen.get());
        // The core's expected colour depends on the alpha through the glow alone. The glow alphas
        // for the three cases are 85, 64 and 21.
        const int ga = c.alpha / 3;
        const Rgb core = rgb_at(screen, 200, 150);
        EXPECT_NEAR(core.r, over(223, 255, ga), 2);
        EXPECT_NEAR(core.g, over(187, 255, ga), 2);
        EXPECT_NEAR(core.b, over(0, 100, ga), 2);
        // Between the core and 1.5 radii: the glow over the background.
        const Rgb glow = rgb_at(screen, 200 + c.radius * 5 / 4, 150);
        EXPECT_NEAR(glow.r, over(0, 255, ga), 2);
        EXPECT_NEAR(glow.b, over(0, 100, ga), 2);
        EXPECT_EQ(rgb_at(screen, 200 + c.radius * 3 / 2 + 1, 150), Colors::BLACK);
        EXPECT_EQ(rgb_at(screen, 200, 150 - c.radius * 3 / 2 - 2), Colors::BLACK);
    }
}

TEST(Explosion, AnOddRadiusPlacesTheGlowByTruncation) {
    clock::ScopedFakeWallClock clock(T0);
    Explosion e(Point{101, 80});
    e.radius = 9;  // glow radius 13, surface at (101 - 13.5, ...) truncated: 87
    auto screen = testing::window(200, 200, Colors::BLACK);
    e.draw(screen.get());
    // The glow spans columns 87 to 112, which is 14 to the left of the centre at 101 but 11 to its
    // right.
    EXPECT_NE(rgb_at(screen, 87, 80), Colors::BLACK);
    EXPECT_EQ(rgb_at(screen, 86, 80), Colors::BLACK);
    EXPECT_NE(rgb_at(screen, 112, 80), Colors::BLACK);
    EXPECT_EQ(rgb_at(screen, 113, 80), Colors::BLACK);
}

TEST(Explosion, NothingIsDrawnWithoutRadiusOrAlpha) {
    clock::ScopedFakeWallClock clock(T0);
    Explosion never_updated(Point{50, 50});
    auto screen = testing::window(100, 100, Colors::BLACK);
    never_updated.draw(screen.get());
    Explosion early(Point{50, 50});
    // The progress is 0.004 / 0.5 = 0.008, and 120 times that is 0.96, which truncates to a radius
    // of 0.
    clock.now = T0 + 0.004;  // within the first 1/120 of the duration
    EXPECT_FALSE(early.update());
    EXPECT_EQ(early.radius, 0);
    early.draw(screen.get());
    Explosion faded(Point{50, 50});
    faded.radius = 40;
    faded.alpha = 0;
    faded.draw(screen.get());
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 100, 100}, Colors::BLACK), 0);
}

TEST(Explosion, AtExactlySixTenthsTheFadeHasBegun) {
    clock::ScopedFakeWallClock clock(0.0);
    Explosion e(Point{0, 0});
    clock.now = 0.125;
    EXPECT_FALSE(e.update());  // p = 0.25
    EXPECT_EQ(e.radius, 30);
    clock.now = 0.3;
    // Starting the clock at 0 makes the quotient exactly 0.6. The radius staying at 30 shows that
    // the fade step ran here, even though its alpha is still 255.
    ASSERT_EQ((clock.now - e.start_time) / e.duration, 0.6);
    EXPECT_FALSE(e.update());
    EXPECT_EQ(e.alpha, 255);
    EXPECT_EQ(e.radius, 30);
    EXPECT_EQ(e.color, (Rgb{223, 187, 0}));
}

TEST(Explosion, AClockSetBackKeepsChannelsInRangeAndDrawsNothing) {
    clock::ScopedFakeWallClock clock(T0);
    Explosion e(Point{50, 50});
    for (const double back : {0.001, 1.0, 10.0, 1e12}) {
        SCOPED_TRACE(back);
        // The progress turns negative, which would push red above 255 and, far enough back, green
        // below 0. Green is checked after the loop, when the largest step has been applied.
        clock.now = T0 - back;
        EXPECT_FALSE(e.update());
        EXPECT_LE(e.radius, 0);
        EXPECT_EQ(e.color.r, 255);  // clamped, not wrapped
        EXPECT_EQ(e.alpha, 255);
    }
    EXPECT_EQ(e.color.g, 0);
    auto screen = testing::window(100, 100, Colors::BLACK);
    e.draw(screen.get());
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 100, 100}, Colors::BLACK), 0);
    clock.now = T0 + 0.5;
    EXPECT_TRUE(e.update());
}

}  // namespace
}  // namespace quillbrook
