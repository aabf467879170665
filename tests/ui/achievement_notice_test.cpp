/*
 * Checks the notice's life cycle, its slide and its drawn pixels. show() and update() drive the
 * states from hidden through sliding_in, showing and sliding_out back to hidden. The drawing tests
 * skip the animation by writing the public state and progress after show(), which would otherwise
 * reset them. They then draw on an off-screen window and probe single pixels or count pixels of a
 * colour in an area.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/achievement_notice.h"

namespace quillbrook {
namespace {
using testing::rgb_at;

TEST(AchievementNotice, StartsHiddenBeyondTheRightEdge) {
    Rng rng(1);
    const AchievementNotice n(900, 700, rng);
    EXPECT_EQ(n.screen_width, 900);
    EXPECT_EQ(n.screen_height, 700);
    EXPECT_EQ(n.width, 400);
    EXPECT_EQ(n.height, 100);
    EXPECT_EQ(n.x, 900);
    EXPECT_EQ(n.y, 20);
    EXPECT_EQ(n.state, "hidden");
    EXPECT_EQ(n.slide_progress, 0.0);
    EXPECT_EQ(n.slide_duration, 0.3);
    EXPECT_EQ(n.show_duration, 3.0);
    EXPECT_EQ(n.show_timer, 0.0);
    EXPECT_EQ(n.title, "");
    EXPECT_EQ(n.description, "");
    EXPECT_EQ(n.icon_color, Colors::GOLD);
}

TEST(AchievementNotice, ShowPicksOneOfFiveIconColoursAndRestartsInAnyState) {
    Rng rng(2);
    AchievementNotice n(900, 700, rng);
    // The final equality checks two things: no colour outside this set is picked, and each of the
    // five turns up within 200 calls. The fixed seed keeps the result repeatable.
    const std::set<std::tuple<int, int, int>> allowed = {
        {255, 215, 0}, {255, 165, 0}, {128, 0, 128}, {0, 0, 255}, {0, 255, 0}};
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < 200; ++i) {
        n.show("初次胜利", "赢得第一局游戏");
        seen.insert({n.icon_color.r, n.icon_color.g, n.icon_color.b});
    }
    EXPECT_EQ(seen, allowed);
    // The first update completes the slide and the second runs the show timer to 1.0, so the zeros
    // expected below can only come from show() resetting both.
    n.update(0.3);
    n.update(1.0);
    ASSERT_EQ(n.state, "showing");
    n.show("连击大师", "一回合消除三对");
    EXPECT_EQ(n.state, "sliding_in");
    EXPECT_EQ(n.slide_progress, 0.0);
    EXPECT_EQ(n.show_timer, 0.0);
    EXPECT_EQ(n.title, "连击大师");
    EXPECT_EQ(n.description, "一回合消除三对");
}

TEST(AchievementNotice, UpdateMakesAtMostOneChangeOfStatePerCall) {
    Rng rng(3);
    AchievementNotice n(900, 700, rng);
    n.update(1.0);
    EXPECT_EQ(n.state, "hidden");
    n.show("a", "b");
    struct Step {
        double dt;
        const char* state;
        double progress;
        double timer;
    };
    // With a slide of 0.3 s, 0.15 gives progress 0.5. The 5.0 step overshoots, but progress stops
    // at 1.0 and the rest is dropped, so the timer is still 0. Then 2.0 + 1.0 reaches the show
    // time of 3.0 and only changes the state; progress starts falling on the next call. The timer
    // keeps its 3.0 after hiding, until another show().
    const Step steps[] = {
        {0.15, "sliding_in", 0.5, 0.0},  {5.0, "showing", 1.0, 0.0},  // nothing carried over
        {2.0, "showing", 1.0, 2.0},      {1.0, "sliding_out", 1.0, 3.0},
        {0.15, "sliding_out", 0.5, 3.0}, {0.2, "hidden", 0.0, 3.0},
        {1.0, "hidden", 0.0, 3.0},
    };
    for (const Step& s : steps) {
        n.update(s.dt);
        EXPECT_EQ(n.state, s.state) << s.dt;
        EXPECT_DOUBLE_EQ(n.slide_progress, s.progress) << s.dt;
        EXPECT_DOUBLE_EQ(n.show_timer, s.timer) << s.dt;
    }
    EXPECT_EQ(n.slide_progress, 0.0);  // exactly
}

TEST(AchievementNotice, SlidesAlongTheSmoothstepCurve) {
    const FontTable fonts;
    struct Case {
        const char* state;
        double progress;
        int x;
    };
    // The card travels 420 pixels, from 900 to 480, which leaves a 20 pixel margin on the right.
    // At progress p the share covered is 3p² - 2p³: 0.25 gives 0.15625, or 65.625 pixels, cut to
    // 65, so x is 835. Sliding out uses the same curve with falling progress, hence the same x for
    // the same progress.
    const Case cases[] = {{"sliding_in", 0.0, 900},   {"sliding_in", 0.25, 835},
                          {"sliding_in", 0.5, 690},   {"showing", 1.0, 480},
                          {"sliding_out", 0.25, 835}, {"sliding_out", 1.0, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.progress));
        Rng rng(4);
        AchievementNotice n(900, 700, rng);
        n.show("t", "d");
        n.state = c.state;
        n.slide_progress = c.progress;
        auto screen = testing::window(900, 700);
        n.draw(screen.get(), fonts);
        EXPECT_EQ(n.x, c.x);
        if (c.x < 900) {
            EXPECT_NE(rgb_at(screen, c.x + 1, 60), Colors::SKY_BLUE);
            // A card still sliding reaches past the window, so the probe is held to the last
            // column, 899.
            EXPECT_NE(rgb_at(screen, std::min(c.x + 398, 899), 60), Colors::SKY_BLUE);
            // Only at rest, where the card ends at 880, is there background to its right.
            if (c.x + 400 < 900) {
                EXPECT_EQ(rgb_at(screen, c.x + 400, 60), Colors::SKY_BLUE);
            }
        } else {
            EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 900, 700}, Colors::SKY_BLUE), 0);
        }
        EXPECT_EQ(rgb_at(screen, c.x - 1, 60), Colors::SKY_BLUE);
        EXPECT_EQ(rgb_at(screen, 890, 19), Colors::SKY_BLUE);
    }
}

TEST(AchievementNotice, HiddenDrawsNothingAndKeepsX) {
    Rng rng(5);
    AchievementNotice n(900, 700, rng);
    // An arbitrary marker: a visible draw would overwrite x with the slide position.
    n.x = 123;
    auto screen = testing::window(900, 700);
    n.draw(screen.get(), FontTable{});
    EXPECT_EQ(n.x, 123);
    EXPECT_EQ(testing::count_not(screen.get(), Rect{0, 0, 900, 700}, Colors::SKY_BLUE), 0);
}

// Expected channel after blending src over dst with alpha a. The division truncates: over(255,
// 128, 40) is 255 - 19 = 236, and over(255, 0, 200) is 55.
std::uint8_t over(int dst, int src, int a) {
    return static_cast<std::uint8_t>(dst + (src - dst) * a / 255);
}

TEST(AchievementNotice, CardBackgroundOutlineHaloAndIcon) {
    Rng rng(6);
    AchievementNotice n(900, 700, rng);
    n.show("", "");
    // Replaces the random pick so that the expected colours are fixed.
    n.icon_color = Colors::PURPLE;
    // Progress is still 0 from show(), yet the card must appear at x 480: this state ignores
    // progress.
    n.state = "showing";
    auto screen = testing::window(900, 700, Colors::WHITE);
    n.draw(screen.get(), FontTable{});
    const int X = 480, Y = 20;
    // Allows for rounding differences between the blender and over().
    auto near = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    const Rgb dark{over(255, 0, 200), over(255, 0, 200), over(255, 0, 200)};
    EXPECT_TRUE(near(rgb_at(screen, X + 385, Y + 85), dark));
    EXPECT_EQ(rgb_at(screen, X + 200, Y), Colors::GOLD);  // outline
    EXPECT_EQ(rgb_at(screen, X + 200, Y + 99), Colors::GOLD);
    EXPECT_EQ(rgb_at(screen, X, Y), Colors::WHITE);            // rounded corner
    EXPECT_EQ(rgb_at(screen, X + 8, Y + 50), Colors::PURPLE);  // the opaque icon disc
    // The halo is computed over the white window, not over the dark card: its pixels replace the
    // card's own, giving about 236, 215, 236 instead of a shade near 55.
    const Rgb ring{over(255, 128, 40), over(255, 0, 40), over(255, 128, 40)};
    EXPECT_TRUE(near(rgb_at(screen, X + 30, Y + 50 - 30), ring));  // halo inside the card
    EXPECT_TRUE(near(rgb_at(screen, X, Y + 50), ring));            // it replaced the left border
    EXPECT_EQ(rgb_at(screen, X - 1, Y + 50), Colors::WHITE);       // cut at the card's edge
    EXPECT_TRUE(near(rgb_at(screen, X + 30, Y + 50 - 37), dark));  // beyond the halo
}

// The three colour tests cannot overlap: red needs green below 40, gold needs it between 190 and
// 235, and white needs blue above 230. Faint edge pixels of the glyphs match none of them.
bool goldish(Rgb c) {
    return c.r > 230 && c.g > 190 && c.g < 235 && c.b < 40;
}
bool whitish(Rgb c) {
    return c.r > 230 && c.g > 230 && c.b > 230;
}
bool reddish(Rgb c) {
    return c.r > 200 && c.g < 40 && c.b < 40;
}
// Counts the matching pixels of an area; its right and bottom edges are excluded.
int count(const SurfacePtr& s, const Rect& a, bool (*pred)(Rgb)) {
    int n = 0;
    for (int y = a.y; y < a.bottom(); ++y)
        for (int x = a.x; x < a.right(); ++x)
            if (pred(rgb_at(s, x, y))) ++n;
    return n;
}

TEST(AchievementNotice, TextsSitAtTheirPlacesWithTheirRolesOrTheDefaultFace) {
    const int X = 480, Y = 20;
    auto draw_with = [&](const FontTable& fonts) {
        Rng rng(7);
        AchievementNotice n(900, 700, rng);
        n.show("初次胜利", "赢得第一局游戏");
        // Blue has no red component, so the icon matches none of the colour tests and cannot
        // disturb the counts.
        n.icon_color = Colors::BLUE;
        n.state = "showing";
        auto screen = testing::window(900, 700, Colors::BLACK);
        n.draw(screen.get(), fonts);
        return screen;
    };
    // An empty table must give the same picture as one holding the default face at 24 and 18 for
    // the two roles.
    FontTable defaults_by_hand;
    defaults_by_hand.emplace("button_small", open_default_font(24));
    defaults_by_hand.emplace("small", open_default_font(18));
    const auto missing = draw_with(FontTable{});
    const auto by_hand = draw_with(defaults_by_hand);
    EXPECT_TRUE(testing::same_pixels(missing.get(), by_hand.get(), Rect{0, 0, 900, 700}));

    EXPECT_GT(count(missing, Rect{X + 70, Y + 20, 200, 30}, goldish), 30);  // title
    // Starts two rows down, so that the gold outline along the card's top is not counted.
    EXPECT_EQ(count(missing, Rect{X + 70, Y + 2, 240, 17}, goldish), 0);    // above it
    EXPECT_GT(count(missing, Rect{X + 70, Y + 50, 200, 30}, whitish), 30);  // description
    EXPECT_GT(count(missing, Rect{X + 320, Y + 15, 78, 25}, reddish), 20);  // badge
    EXPECT_EQ(count(missing, Rect{X + 250, Y + 50, 148, 48}, reddish), 0);

    // Larger role fonts change the title.
    FontTable large;
    large.emplace("button_small", open_default_font(28));
    large.emplace("small", open_default_font(20));
    const auto with_roles = draw_with(large);
    EXPECT_FALSE(
        testing::same_pixels(missing.get(), with_roles.get(), Rect{X + 70, Y + 20, 200, 30}));
}

TEST(AchievementNotice, LongTextsAreCutAtTheCardsEdge) {
    Rng rng(8);
    AchievementNotice n(900, 700, rng);
    n.show("标题", "一段非常非常非常非常非常非常非常非常非常非常长的描述文字");
    n.state = "showing";
    auto screen = testing::window(900, 700, Colors::BLACK);
    n.draw(screen.get(), FontTable{});
    // Column 880 is the first one past the card, which spans 480 to 879.
    EXPECT_EQ(count(screen, Rect{880, 0, 20, 700}, whitish), 0);
    // Shows that the description really runs far to the right; with a short text the check above
    // would pass without any cutting.
    EXPECT_GT(count(screen, Rect{700, 70, 179, 28}, whitish), 10);
}

}  // namespace
}  // namespace quillbrook
