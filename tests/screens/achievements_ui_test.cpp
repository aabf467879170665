/*
 * Checks the achievements screen by comparing what it draws with pictures composed from the same
 * fonts. The fixture owns a manager backed by a file in a temporary folder, and the screen refers
 * to that manager instead of copying it. Tests therefore change its achievements and stats
 * directly and draw again to see the effect. Expected lines are painted piece by piece over a
 * plain sky surface, then compared within bands, so that one wrong line doesn't disturb the checks
 * of its neighbors.
 */
#include "ui/screens/achievements_ui.h"

#include <gtest/gtest.h>

#include "tests/screens/screens_test_support.h"
#include "tests/support/temp_dir.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
using namespace testing;

class AchievementsUITest : public ::testing::Test {
  protected:
    // The folder has to be declared before the manager, which takes its file path from it while
    // being constructed. The reverse order of destruction then lets the manager go before the
    // folder.
    TempDir dir;
    AchievementManager manager{dir.file("achievements.json")};
    // The corner at 0, 0 is outside the back button, which starts at 20, 20, so it is drawn
    // without hover.
    ScopedFakePointer pointer{Point{0, 0}};

    // Starts from a black surface on purpose: whatever the screen fails to paint stays black and
    // cannot match the sky-filled expectation. A new surface per call also keeps one frame's
    // pixels out of the next.
    SurfacePtr draw(AchievementsUI& ui) {
        SurfacePtr screen = window(ui.screen_width, ui.screen_height, Colors::BLACK);
        ui.draw(screen.get(), table_fonts());
        return screen;
    }
    // The role must exist in the table, because the lookup's result is dereferenced unchecked.
    const Font& role(const char* name) { return *find_font(table_fonts(), name); }

    // The middle band of a text line, clear of the lines above and below it.
    static Rect band(int y, int width) { return Rect{0, y + 12, width, 14}; }

    // The expected picture of one achievement line over the sky fill.
    SurfacePtr achievement_line(const AchievementsUI& ui, const std::string& name,
                                const std::string& desc, bool unlocked, int y) {
        // Each piece is painted over the result of the one before: name, then description, then
        // status. Name and status share the blue or gray of the lock state, while the description
        // stays black.
        SurfacePtr sky = window(ui.screen_width, ui.screen_height);
        const Font& body = role("body");
        const Rgb color = unlocked ? Colors::BLUE : Colors::GRAY;
        const int x = ui.layout.scale_value(60, "x");
        SurfacePtr a = expected_text(sky.get(), body, name, color, Point{x, y});
        // The description begins where the measured name ends, so its x differs from row to row.
        const int name_w = text_size(body, name, color).w;
        SurfacePtr b =
            expected_text(a.get(), body, "  " + desc, Colors::BLACK, Point{x + name_w, y});
        // The status is placed from the right edge: x is 900 - 180 = 720 in the base window and
        // 1800 - 360 = 1440 at double size.
        return expected_text(b.get(), body, unlocked ? "√ 已解锁" : "X 未解锁", color,
                             Point{ui.screen_width - ui.layout.scale_value(180, "x"), y});
    }
};

TEST_F(AchievementsUITest, BackButtonAndCounter) {
    AchievementsUI ui(900, 700, manager);
    EXPECT_EQ(ui.back_btn.rect, (Rect{20, 20, 120, 48}));
    EXPECT_EQ(ui.back_btn.text, "返回");
    // Compares addresses, since the screen must use the caller's manager and not a copy of it.
    EXPECT_EQ(&ui.manager, &manager);

    SurfacePtr screen = draw(ui);
    SurfacePtr sky = window(900, 700);
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), role("small"), "已解锁: 0/8", Colors::BLUE,
                           Point{700, 40}, Rect{600, 30, 300, 40}));
    manager.achievements[1].unlocked = true;
    manager.achievements[4].unlocked = true;
    manager.achievements[7].unlocked = true;
    screen = draw(ui);  // read afresh on every frame
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), role("small"), "已解锁: 3/8", Colors::BLUE,
                           Point{700, 40}, Rect{600, 30, 300, 40}));
}

TEST_F(AchievementsUITest, LinesShowNameDescriptionAndStatus) {
    AchievementsUI ui(900, 700, manager);
    manager.achievements[2].unlocked = true;
    manager.achievements[0].name.clear();  // no name: the id stands in
    manager.achievements[3].desc.clear();
    SurfacePtr screen = draw(ui);
    for (int i = 0; i < 8; ++i) {
        const Achievement& a = manager.achievements[i];
        // Eight rows with a pitch of 36 run from y 130 to 382.
        const int y = 130 + 36 * i;
        SurfacePtr want =
            achievement_line(ui, a.name.empty() ? a.id : a.name, a.desc, a.unlocked, y);
        EXPECT_TRUE(same_pixels(screen.get(), want.get(), band(y, 900))) << a.id;
    }
    // Locked lines carry no blue; the unlocked one does.
    EXPECT_EQ(count_color(screen.get(), band(130, 900), Colors::BLUE), 0);
    // Row 2 at 130 + 2 * 36 = 202 is the one unlocked above.
    EXPECT_GT(count_color(screen.get(), band(130 + 72, 900), Colors::BLUE), 10);
}

TEST_F(AchievementsUITest, StatisticsAndFastestClear) {
    AchievementsUI ui(900, 700, manager);
    manager.stats.total_eliminate = 42;
    manager.stats.key_used = 3;
    manager.stats.endless_turns = 57;
    SurfacePtr sky = window(900, 700);
    const Font& info = role("info");
    struct Case {
        std::int64_t fastest;
        const char* text;
    };
    // 999 and anything above it mean that no clear is recorded and show a dash; 998 is the largest
    // value shown as a number.
    for (const Case c : {Case{999, "最快通关: —"}, Case{1000, "最快通关: —"},
                         Case{998, "最快通关: 998回合"}, Case{12, "最快通关: 12回合"}}) {
        manager.stats.fastest_clear = c.fastest;
        SurfacePtr screen = draw(ui);
        EXPECT_TRUE(shows_text(screen.get(), sky.get(), info, c.text, Colors::BLACK, Point{60, 514},
                               band(514, 900)))
            << c.fastest;
    }
    // The loop leaves the fastest clear at 12, which doesn't touch the three lines checked here.
    SurfacePtr screen = draw(ui);
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), info, "累计消除: 42", Colors::BLACK,
                           Point{60, 430}, band(430, 900)));
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), info, "使用 KEY 次数: 3", Colors::BLACK,
                           Point{60, 458}, band(458, 900)));
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), info, "无尽模式最高回合: 57", Colors::BLACK,
                           Point{60, 486}, band(486, 900)));
}

TEST_F(AchievementsUITest, EmptyTableStartsStatisticsHigher) {
    AchievementsUI ui(900, 700, manager);
    manager.achievements.clear();
    SurfacePtr screen = draw(ui);
    SurfacePtr sky = window(900, 700);
    // The statistics start 12 pixels below the end of the table: 130 + 8 * 36 + 12 = 430 with
    // eight rows, and 130 + 12 = 142 with none.
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), role("info"), "累计消除: 0", Colors::BLACK,
                           Point{60, 142}, band(142, 900)));
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), role("small"), "已解锁: 0/0", Colors::BLUE,
                           Point{700, 40}, Rect{600, 30, 300, 40}));
}

TEST_F(AchievementsUITest, BigWindowScalesEverythingButTheBackCorner) {
    // Exactly twice the base size in both directions, so scaled values double without any
    // rounding.
    AchievementsUI ui(1800, 1400, manager);
    EXPECT_EQ(ui.back_btn.rect, (Rect{20, 20, 240, 96}));
    SurfacePtr screen = draw(ui);
    // Rows at 260 + 72 i, names at x 120, status at 1800 - 360.
    for (int i : {0, 5}) {
        const Achievement& a = manager.achievements[i];
        const int y = 260 + 72 * i;
        // The manager is new for this test, so its names are the untouched ones and need no
        // fallback to the id.
        SurfacePtr want = achievement_line(ui, a.name, a.desc, a.unlocked, y);
        EXPECT_TRUE(same_pixels(screen.get(), want.get(), Rect{0, y, 1800, 36})) << i;
    }
}

}  // namespace
}  // namespace quillbrook
