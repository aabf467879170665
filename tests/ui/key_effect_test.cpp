/*
 * Checks a timed overlay effect: its pulse, the particles it throws off at the window edges and
 * the layers it paints. Tests that depend on time set or advance a fake wall clock by hand, and
 * each effect gets an Rng with a fixed seed. update() steps the intensity, spawns a particle once
 * the interval has passed and ages the ones it holds, while draw() paints that state and also
 * moves the particles. Several tests skip activate() and update() and write active, intensity or
 * particles directly, so that one exact state is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/clock.h"
#include "tests/ui/ui_test_support.h"
#include "ui/widgets/key_effect.h"

namespace quillbrook {
namespace {
using testing::rgb_at;

constexpr double T0 = 1'000'000.0;

TEST(KeyEffect, StartsInactiveWithItsConstants) {
    Rng rng(1);
    const KeyEffect k(900, 700, rng);
    EXPECT_FALSE(k.active);
    EXPECT_EQ(k.intensity, 0.0);
    EXPECT_EQ(k.pulse_speed, 0.05);
    EXPECT_EQ(k.pulse_direction, 1);
    EXPECT_EQ(k.particle_interval, 0.05);
    EXPECT_EQ(k.last_particle_time, 0.0);
    EXPECT_TRUE(k.particles.empty());
    // The order counts as well as the content: the centre discs take the first three colours from
    // the outside in, and the words pick theirs by clock position, 2 being red and 4 white.
    const std::array<Rgb, 5> colors{Rgb{255, 255, 0}, Rgb{255, 165, 0}, Rgb{255, 0, 0},
                                    Rgb{255, 192, 203}, Rgb{255, 255, 255}};
    EXPECT_EQ(k.colors, colors);
}

TEST(KeyEffect, ThePulseRunsBetweenThreeTenthsAndOneOverTwentyEightUpdates) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(2);
    KeyEffect k(900, 700, rng);
    k.activate();
    k.update();
    EXPECT_EQ(k.intensity, 0.3);  // 0.05 raised to the floor
    EXPECT_EQ(k.pulse_direction, 1);
    std::vector<double> period;
    for (int i = 0; i < 28; ++i) {
        k.update();
        period.push_back(k.intensity);
    }
    EXPECT_EQ(period[13], 1.0);  // 14 updates up
    EXPECT_EQ(period[27], 0.3);  // 14 down
    std::vector<double> text_frames;
    // Steps of 0.05 pick up rounding drift. The eighth step up from 0.3 arrives as
    // 0.7000000000000001 and passes the strict comparison, while the value after
    // 0.7499999999999998 on the way down does not. That gives seven frames rising to 1.0 and five
    // falling, twelve in all.
    for (double v : period)
        if (v > 0.7) text_frames.push_back(v);
    ASSERT_EQ(text_frames.size(), 12u);
    EXPECT_EQ(text_frames.front(), 0.7000000000000001);
    EXPECT_EQ(text_frames[6], 1.0);
    EXPECT_EQ(text_frames[7], 0.95);
    EXPECT_EQ(text_frames.back(), 0.7499999999999998);
}

TEST(KeyEffect, ActivateAndDeactivate) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(3);
    KeyEffect k(900, 700, rng);
    k.update();  // inactive: nothing at all
    EXPECT_EQ(k.intensity, 0.0);
    EXPECT_TRUE(k.particles.empty());
    EXPECT_EQ(k.last_particle_time, 0.0);
    k.activate();
    // Five updates bring the intensity to about 0.5, so the 0.0 seen after the second activate()
    // proves a reset.
    for (int i = 0; i < 5; ++i) k.update();
    const auto particles = k.particles.size();
    ASSERT_EQ(particles, 1u);  // the clock stood still: one spawn only
    k.activate();              // restarts the pulse, keeps the particles
    EXPECT_EQ(k.intensity, 0.0);
    EXPECT_EQ(k.particles.size(), particles);
    k.update();
    EXPECT_EQ(k.intensity, 0.3);
    EXPECT_EQ(k.pulse_direction, 1);
    k.deactivate();
    EXPECT_FALSE(k.active);
    EXPECT_EQ(k.intensity, 0.0);
    EXPECT_TRUE(k.particles.empty());
    // The spawn time outlives deactivate(). Were it cleared, switching the effect off and on again
    // would give an extra particle at once.
    EXPECT_EQ(k.last_particle_time, T0);
    k.activate();
    k.update();
    EXPECT_TRUE(k.particles.empty());  // no time has passed since the last spawn
    // Just over the 0.05 interval, so the next update is due to spawn.
    clock.now += 0.051;
    k.update();
    EXPECT_EQ(k.particles.size(), 1u);
}

TEST(KeyEffect, ParticlesSpawnOnTheEdgesPointingInward) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(4);
    const int W = 3, H = 2;  // small, so both ends of every range show up
    KeyEffect k(W, H, rng);
    k.activate();
    std::set<int> xs_top, ys_left, sides;
    std::set<std::size_t> colors;
    for (int i = 0; i < 400; ++i) {
        clock.now += 0.06;
        // Leaves the particle spawned by the coming update as the sole one, and keeps older ones
        // from ageing into the checks.
        k.particles.clear();
        k.update();
        ASSERT_EQ(k.particles.size(), 1u);
        const KeyParticle& p = k.particles.front();
        EXPECT_EQ(p.size, 2.5);  // aged once by the update that spawned it
        EXPECT_EQ(p.alpha, 253);
        EXPECT_DOUBLE_EQ(p.lifetime, 0.98);
        // Stores the palette index. A colour from outside the palette would be stored as 5, one
        // past the end.
        colors.insert(std::find(k.colors.begin(), k.colors.end(), p.color) - k.colors.begin());
        auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
        auto whole = [](double v, int hi) { return v == std::floor(v) && v >= 0 && v <= hi; };
        // Positions can be compared with the exact edge because update() does not move a particle;
        // draw() does. Both ends of a range belong to it, so x runs from 0 to W, not W - 1.
        const bool fits[4] = {
            p.y == 0 && whole(p.x, W) && in(p.dx, -2, 2) && in(p.dy, 1, 3),    // top
            p.x == W && whole(p.y, H) && in(p.dx, -3, -1) && in(p.dy, -2, 2),  // right
            p.y == H && whole(p.x, W) && in(p.dx, -2, 2) && in(p.dy, -3, -1),  // bottom
            p.x == 0 && whole(p.y, H) && in(p.dx, 1, 3) && in(p.dy, -2, 2),    // left
        };
        const int matching = fits[0] + fits[1] + fits[2] + fits[3];
        ASSERT_GE(matching, 1) << p.x << "," << p.y << " " << p.dx << "," << p.dy;
        // A particle at a corner can fit two sides: at (0, 0) with a velocity of (1.5, 1.5) it
        // passes as top and as left. Such cases say nothing certain about the side, so they are
        // left out of the sets.
        if (matching == 1) {
            const int side = static_cast<int>(std::find(fits, fits + 4, true) - fits);
            sides.insert(side);
            if (side == 0) xs_top.insert(static_cast<int>(p.x));
            if (side == 3) ys_left.insert(static_cast<int>(p.y));
        }
        EXPECT_EQ(k.last_particle_time, clock.now);
    }
    EXPECT_EQ(sides, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(xs_top, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(ys_left, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(colors.size(), 5u);
}

TEST(KeyEffect, AParticleLivesFiftyUpdates) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(5);
    KeyEffect k(900, 700, rng);
    k.activate();
    k.update();
    k.particle_interval = 1e9;  // no more spawns
    // Starts at 2 because the spawning update already aged the particle once. After 49 updates the
    // size is 2 + 49 * 0.5 = 26.5 and the alpha 255 - 49 * 2 = 157; a lifetime falling by 0.02
    // runs out at the 50th.
    for (int i = 2; i <= 49; ++i) k.update();
    ASSERT_EQ(k.particles.size(), 1u);
    EXPECT_EQ(k.particles[0].size, 26.5);  // the largest drawn size
    EXPECT_EQ(k.particles[0].alpha, 157);
    k.update();  // the 50th
    EXPECT_TRUE(k.particles.empty());
}

TEST(KeyEffect, AtSixtyFramesASecondParticlesComeEveryThirdOrFourthUpdate) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(6);
    KeyEffect k(900, 700, rng);
    k.activate();
    double last = -1;
    std::vector<int> gaps;
    int since = 0;
    for (int i = 0; i < 120; ++i) {
        // Three frames add up to 0.05, which is the interval itself, so rounding decides whether
        // the third frame is late enough or the fourth has to spawn.
        clock.now += 1.0 / 60;
        k.update();
        ++since;
        // A changed spawn time marks a spawn. The first one has no predecessor, which the starting
        // value of -1 shows, so it adds no gap.
        if (k.last_particle_time != last) {
            if (last >= 0) gaps.push_back(since);
            last = k.last_particle_time;
            since = 0;
        }
    }
    ASSERT_FALSE(gaps.empty());
    for (int g : gaps) EXPECT_TRUE(g == 3 || g == 4) << g;
}

TEST(KeyEffect, DrawsNothingWhileInactiveOrBeforeTheFirstUpdate) {
    Rng rng(7);
    KeyEffect k(100, 80, rng);
    auto screen = testing::window(100, 80, Colors::BLACK);
    k.draw(screen.get());
    // activate() leaves the intensity at 0.0, so there is still nothing to paint until an update
    // raises it to 0.3.
    k.activate();
    k.draw(screen.get());
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 100, 80}, Colors::BLACK), 0);
}

// Tint, edge bars and centre discs at the two ends of the pulse in a 900 by 700 window.
TEST(KeyEffect, OverlayLayersFollowTheIntensity) {
    struct Case {
        double intensity;
        int tint_alpha, bar, bar_alpha;
        int radii[3];
        int alphas[3];
    };
    // The first row is the second times 0.3, cut to whole numbers: a bar of 20 gives 6, an alpha
    // of 150 gives 45, and a radius of 233 gives 69.9, hence 69.
    const Case cases[] = {{0.3, 9, 6, 45, {69, 55, 41}, {30, 21, 12}},
                          {1.0, 30, 20, 150, {233, 186, 139}, {100, 70, 40}}};
    const Rgb disc_colors[3] = {{255, 255, 0}, {255, 165, 0}, {255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        clock::ScopedFakeWallClock clock(T0 + 0.8);  // text, if any, in red
        Rng rng(8);
        KeyEffect k(900, 700, rng);
        k.active = true;
        k.intensity = c.intensity;
        auto screen = testing::window(900, 700, Colors::BLACK);
        k.draw(screen.get());
        // One level of slack per channel, since the expected colours are blended here and may
        // round differently from the drawn ones.
        auto near = [](Rgb a, Rgb b) {
            return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
        };
        using testing::blend_over;
        const Rgb tint = blend_over(Colors::BLACK, Rgba(255, 255, 0, c.tint_alpha));
        // Tint alone, away from bars and discs.
        EXPECT_TRUE(near(rgb_at(screen, 100, 100), tint));
        EXPECT_NEAR(tint.r, c.tint_alpha, 1);
        // Bars: inside at bar - 1, tint only at bar; a corner is blended once.
        const Rgb bar = blend_over(tint, Rgba(255, 255, 100, c.bar_alpha));
        for (const Point p :
             {Point{c.bar - 1, 100}, Point{899 - (c.bar - 1), 100}, Point{100, c.bar - 1},
              Point{100, 699 - (c.bar - 1)}, Point{0, 0}, Point{899, 699}}) {
            EXPECT_TRUE(near(rgb_at(screen, p.x, p.y), bar)) << p.x << "," << p.y;
        }
        EXPECT_TRUE(near(rgb_at(screen, c.bar, 100), tint));
        EXPECT_TRUE(near(rgb_at(screen, 100, c.bar), tint));
        // Discs: just inside each radius straight above the centre (clear of the words).
        Rgb stacked = tint;
        // The discs are nested and painted from the largest inward, so the expected colour builds
        // up: the top of disc i shows the tint under discs 0 to i. Column 449 is one of the two
        // middle columns, where a disc of radius r reaches up to row 350 - r.
        for (int i = 0; i < 3; ++i) {
            stacked = blend_over(stacked, Rgba(disc_colors[i], c.alphas[i]));
            EXPECT_TRUE(near(rgb_at(screen, 449, 350 - c.radii[i]), stacked)) << i;
            EXPECT_FALSE(near(rgb_at(screen, 449, 350 - c.radii[i] - 1), stacked)) << i;
        }
        EXPECT_TRUE(near(rgb_at(screen, 449, 350 - c.radii[0] - 2), tint));
    }
}

// Right and bottom are exclusive, so an area of width w covers exactly w columns.
int count_pixels(const SurfacePtr& s, const Rect& area, bool (*pred)(Rgb)) {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (pred(rgb_at(s, x, y))) ++n;
    return n;
}
bool reddish(Rgb c) {
    return c.r > 230 && c.g < 40 && c.b < 40;
}
bool whitish(Rgb c) {
    return c.r > 235 && c.g > 235 && c.b > 235;
}
// Both channels must be low. Red lettering also has little green, but its high red value keeps it
// from counting as shadow.
bool dark(Rgb c) {
    return c.r < 60 && c.g < 60;
}

TEST(KeyEffect, TheWordsShowAboveSevenTenthsInTheClocksColourAndSize) {
    // Inside the largest disc at full intensity, so only the shadow is dark there.
    const Rect centre{250, 280, 400, 140};
    struct Case {
        double t;
        double intensity;
        bool red, white;
    };
    // (3t) mod 5: 2.4 is red, 4.2 white.
    const Case cases[] = {
        {T0 + 0.8, 1.0, true, false}, {T0 + 1.4, 1.0, false, true}, {T0 + 0.8, 0.7, false, false}};
    // The last case sits exactly on 0.7 and expects no words, which pins the comparison as
    // strictly greater.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t - T0);
        clock::ScopedFakeWallClock clock(c.t);
        Rng rng(9);
        KeyEffect k(900, 700, rng);
        k.active = true;
        k.intensity = c.intensity;
        auto screen = testing::window(900, 700, Colors::BLACK);
        k.draw(screen.get());
        EXPECT_EQ(count_pixels(screen, centre, reddish) > 50, c.red);
        EXPECT_EQ(count_pixels(screen, centre, whitish) > 50, c.white);
        if (c.intensity == 1.0) {
            EXPECT_GT(count_pixels(screen, centre, dark), 20);  // the shadow
        }
    }
}

// The text's height follows int(48 + 10 sin(5t)): 58 at the top of the cycle, 38 at the bottom.
TEST(KeyEffect, TheWordsPulseInSize) {
    auto text_height = [](double t) {
        clock::ScopedFakeWallClock clock(t);
        Rng rng(10);
        KeyEffect k(900, 700, rng);
        k.active = true;
        k.intensity = 1.0;
        auto screen = testing::window(900, 700, Colors::BLACK);
        k.draw(screen.get());
        // With no dark pixel found these give -701, so the check that the big height is positive
        // also catches missing text.
        int top = 700, bottom = -1;
        for (int y = 280; y < 420; ++y)  // inside the largest disc
            for (int x = 300; x < 600; ++x)
                if (dark(rgb_at(screen, x, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top;
    };
    const double pi = std::acos(-1.0);
    // 5t = pi/2 + 2 pi n gives sin 1; 5t = 3 pi/2 + 2 pi n gives -1.
    const double n = std::floor(T0 * 5 / (2 * pi));
    const int big = text_height((pi / 2 + 2 * pi * n) / 5);
    const int small = text_height((3 * pi / 2 + 2 * pi * n) / 5);
    EXPECT_GT(big, 0);
    // Compares a ratio because the dark rows measure the ink of the shadow, not the font size. The
    // target is about 1.53, and the slack covers rounding to whole pixels.
    EXPECT_NEAR(static_cast<double>(big) / small, 58.0 / 38.0, 0.2);
}

TEST(KeyEffect, ParticlesAreDrawnThenMoved) {
    clock::ScopedFakeWallClock clock(T0);
    Rng rng(11);
    KeyEffect k(200, 200, rng);
    k.active = true;
    k.intensity = 0.3;
    k.particles.push_back(KeyParticle{100, 100, 2, -1, 5.5, Rgb{255, 0, 0}, 0.5, 255});
    auto screen = testing::window(200, 200, Colors::BLACK);
    k.draw(screen.get());
    EXPECT_EQ(k.particles[0].x, 102);
    EXPECT_EQ(k.particles[0].y, 99);
    // Drawn at (int(100 - 5.5), ...) = (94, 94), an 11 by 11 surface holding a disc of radius 5.
    EXPECT_GT(rgb_at(screen, 99, 99).r, 240);
    // The limit is 200 rather than 0 because the tint and the centre discs also colour this spot.
    // The particle's disc covers columns 94 to 103, so 105 and 93 lie outside it.
    EXPECT_LT(rgb_at(screen, 105, 99).r, 200);
    EXPECT_LT(rgb_at(screen, 93, 99).r, 200);
    // A particle beyond the window is clipped, not an error.
    k.particles[0].x = -50;
    k.draw(screen.get());
    // A window far smaller than the words. Nothing is compared afterwards; drawing just has to
    // return.
    KeyEffect tiny(3, 3, rng);
    tiny.active = true;
    tiny.intensity = 1.0;
    auto small = testing::window(3, 3, Colors::BLACK);
    tiny.draw(small.get());
}

}  // namespace
}  // namespace quillbrook
