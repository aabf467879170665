/*
 * Checks the play screen's layout and drawing at fixed window sizes. The geometry tests read the
 * fields and rectangles computed by the constructor; the drawing tests hand cards to draw_grid and
 * draw_hand, which write each card's position back into it, then probe single pixels. GameUI keeps
 * looking at the GameSettings it was given, so switching effects on or off after construction
 * takes effect at the next call. The animation tests replace the wall clock, so bursts age only
 * when a test moves the time forward.
 */
#include "ui/screens/game_ui.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/screens/screens_test_support.h"

namespace quillbrook {
namespace {
using namespace testing;

// Expected layout for one window size. The values are given by position in the tables below, so a
// field added or moved here has to be matched there.
struct PlayGeometry {
    int w, h;
    int card_w, card_h, table_x, table_y, cell_w, cell_h, spacing, hand_y, hand_spacing;
    Point deck;
    Rect restart, exit;
};

class PlayGeometryTest : public ::testing::TestWithParam<PlayGeometry> {};

TEST_P(PlayGeometryTest, FieldsAndDerivedRectangles) {
    const PlayGeometry& g = GetParam();
    // Declared before the screen because the screen goes on reading it; the settings must outlive
    // the GameUI built on them.
    GameSettings settings;
    GameUI ui(g.w, g.h, settings);
    EXPECT_EQ(ui.card_width, g.card_w);
    EXPECT_EQ(ui.card_height, g.card_h);
    EXPECT_EQ(ui.table_x_offset, g.table_x);
    EXPECT_EQ(ui.table_y_offset, g.table_y);
    EXPECT_EQ(ui.cell_w, g.cell_w);
    EXPECT_EQ(ui.cell_h, g.cell_h);
    EXPECT_EQ(ui.cell_spacing, g.spacing);
    EXPECT_EQ(ui.hand_y, g.hand_y);
    EXPECT_EQ(ui.hand_spacing, g.hand_spacing);
    EXPECT_EQ(ui.deck_pos, g.deck);
    EXPECT_EQ(ui.restart_btn.rect, g.restart);
    EXPECT_EQ(ui.exit_btn.rect, g.exit);
    EXPECT_EQ(ui.restart_btn.text, "重新开始");
    EXPECT_EQ(ui.exit_btn.text, "退出");
    // A new screen has the first hand slot selected, no bursts, no dragged card and the KEY
    // overlay off.
    EXPECT_EQ(ui.selected_hand_index, 0);
    EXPECT_TRUE(ui.explosions.empty());
    EXPECT_EQ(ui.dragging_card, nullptr);
    EXPECT_FALSE(ui.key_effect.active);
    // Rows step by the x-scaled pitch too.
    EXPECT_EQ(ui.cell_rect(2, 1),
              (Rect{g.table_x + g.spacing, g.table_y + 2 * g.spacing, g.cell_w, g.cell_h}));
    // Hand slots start at the table's left edge but have a pitch of their own. At 900 x 700 slot 2
    // is at x 270 + 2 * 110 = 490.
    EXPECT_EQ(ui.hand_slot_rect(2),
              (Rect{g.table_x + 2 * g.hand_spacing, g.hand_y, g.card_w, g.card_h}));
}

// The second size is stretched more in width than in height, so mixing up the two scales would
// show: a card of 60 x 90 becomes 85 x 92, rounded down, and the pitch of 120 becomes 170.
INSTANTIATE_TEST_SUITE_P(Sizes, PlayGeometryTest,
                         ::testing::Values(PlayGeometry{900,
                                                        700,
                                                        60,
                                                        90,
                                                        270,
                                                        80,
                                                        100,
                                                        90,
                                                        120,
                                                        560,
                                                        110,
                                                        {40, 40},
                                                        Rect{310, 390, 120, 64},
                                                        Rect{470, 390, 120, 64}},
                                           PlayGeometry{1280,
                                                        720,
                                                        85,
                                                        92,
                                                        385,
                                                        82,
                                                        142,
                                                        92,
                                                        170,
                                                        576,
                                                        156,
                                                        {56, 41},
                                                        Rect{450, 400, 170, 65},
                                                        Rect{660, 400, 170, 65}}));

// Looks up a font of the shared table by role. The role must exist, because the result is
// dereferenced without a check.
const Font& role(const char* name) {
    return *find_font(table_fonts(), name);
}

// Wide windows: the rows keep the columns' pitch until the table would reach the
// hand's selection frame (4 pixels above the hand), then shrink just enough.
TEST(GameUI, OnWideWindowsTheTableEndsAboveTheHand) {
    struct Case {
        int w, h, row_spacing;
    };
    // At 2560 x 1080 the table starts at y 123, a row needs 140 pixels and the hand's frame begins
    // at 860. Twice the pitch may then take at most 860 - 123 - 140 = 597, which gives 298. A
    // width of 2240 has a column pitch of 298 anyway, so nothing shrinks there.
    const Case cases[] = {
        {900, 700, 120},   {800, 600, 106},   {1024, 768, 136},  {1280, 720, 170},
        {1920, 1080, 256}, {2240, 1080, 298},  // the widest at this height that keeps the pitch
        {2250, 1080, 298},                     // a column pitch of 300 would reach the hand
        {2560, 1080, 298}, {3440, 1440, 398}, {7680, 1080, 298},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        GameSettings settings;
        const GameUI ui(c.w, c.h, settings);
        EXPECT_EQ(ui.row_spacing, c.row_spacing);
        EXPECT_EQ(ui.cell_rect(0, 2).x, ui.table_x_offset + 2 * ui.cell_spacing)
            << "columns unchanged";
        EXPECT_EQ(ui.cell_rect(2, 0).y, ui.table_y_offset + 2 * ui.row_spacing);
        // A card sits 2 pixels below the top of its cell and can be as tall as the cell, so it may
        // stick out at the bottom. At 900 x 700 the cell is 90 high but the row needs 92.
        const int row_height = std::max(ui.cell_h, 2 + ui.card_height);
        const int frame_top = ui.hand_y - 4;
        EXPECT_LE(ui.cell_rect(2, 0).y + row_height, frame_top);
        // Checks that a shrunken pitch is the largest that fits: one pixel more per row moves the
        // bottom row down by two and has to cross the frame. Where the pitch was not shrunk there
        // is no such limit to test.
        if (ui.row_spacing < ui.cell_spacing) {
            EXPECT_GT(ui.table_y_offset + 2 * (ui.row_spacing + 1) + row_height, frame_top)
                << "shrunk no further";
        }
    }

    // Drawn as the controller draws it: the bottom row's card ends, one pixel of
    // background, then the hand's frame; nothing lies under the hand.
    GameSettings settings;
    GameUI ui(2560, 1080, settings);
    // The braces leave the nine cells as null pointers, which stand for empty cells until the loop
    // puts a card into each.
    TableRows rows{};
    for (auto& row : rows)
        for (auto& cell : row) cell = std::make_shared<Card>(5);
    const std::vector<CardPtr> hand{std::make_shared<Card>(1), std::make_shared<Card>(2)};
    SurfacePtr screen = window(2560, 1080);
    ui.draw_grid(screen.get(), rows, role("card"));
    ui.draw_hand(screen.get(), hand, role("card"));
    // This column of pixels runs through both the bottom left card and the first hand slot, which
    // is the selected one and so has the frame.
    const int x = ui.table_x_offset + 20;
    // bottom() is one past the last row: the card starts at 123 + 2 * 298 + 2 = 721 and is 138
    // high, so 858 is its lowest pixel row.
    EXPECT_EQ(rows[2][0]->rect.bottom(), 859);
    EXPECT_EQ(rgb_at(screen, x, 858), Colors::BLACK) << "the card's lower edge";
    EXPECT_EQ(rgb_at(screen, x, 859), Colors::SKY_BLUE);
    EXPECT_EQ(rgb_at(screen, x, 860), Colors::YELLOW) << "the hand's frame";
}

TEST(GameUI, GridLaysCardsOutInTheirCells) {
    GameSettings settings;
    GameUI ui(900, 700, settings);
    TableRows rows{};
    rows[0][0] = std::make_shared<Card>(3);
    rows[2][1] = std::make_shared<Card>(7);
    SurfacePtr screen = window(900, 700);
    ui.draw_grid(screen.get(), rows, role("card"));
    // Cards are set 2 pixels inside their cells. For row 2, column 1 that is x 270 + 120 + 2 = 392
    // and y 80 + 240 + 2 = 322. The rectangle is written into the card by draw_grid, so it is
    // valid only after drawing.
    EXPECT_EQ(rows[0][0]->rect, (Rect{272, 82, 60, 90}));
    EXPECT_EQ(rows[2][1]->rect, (Rect{392, 322, 60, 90}));
    // The drawn place is also stored as the card's original position.
    EXPECT_EQ(rows[2][1]->original_pos, (Point{392, 322}));
    // Empty cells: white inside a 2-pixel black outline, at the columns and rows.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The probes are chosen to hold for occupied cells too. A card covers x + 2 to x + 61
            // and ends at y + 92, so the outline at + 1, the white at x + 95 and the background at
            // y + 95 all stay visible beside it.
            const Rect cell{270 + 120 * c, 80 + 120 * r, 100, 90};
            EXPECT_EQ(rgb_at(screen, cell.x + 1, cell.y + 1), Colors::BLACK);
            EXPECT_EQ(rgb_at(screen, cell.right() - 5, cell.y + 40), Colors::WHITE);
            EXPECT_EQ(rgb_at(screen, cell.x + 50, cell.bottom() + 5), Colors::SKY_BLUE);
        }
    }
}

TEST(GameUI, HandFramesTheSelectedSlotAndDrawsTheDraggedCardLast) {
    GameSettings settings;
    GameUI ui(900, 700, settings);
    std::vector<CardPtr> hand{std::make_shared<Card>(1), std::make_shared<Card>(2),
                              std::make_shared<Card>(3)};
    ui.selected_hand_index = 1;
    SurfacePtr screen = window(900, 700);
    ui.draw_hand(screen.get(), hand, role("card"));
    EXPECT_EQ(hand[0]->rect, (Rect{270, 560, 60, 90}));
    EXPECT_EQ(hand[1]->rect, (Rect{380, 560, 60, 90}));
    EXPECT_EQ(hand[2]->rect, (Rect{490, 560, 60, 90}));
    // Frame: 3 pixels from 4 outside the card.
    for (int d : {1, 2, 3}) EXPECT_EQ(rgb_at(screen, 380 - 5 + d, 600), Colors::YELLOW) << d;
    // The frame's outer edge is at 376, so 375 must still be background.
    EXPECT_EQ(rgb_at(screen, 380 - 5, 600), Colors::SKY_BLUE);
    EXPECT_EQ(rgb_at(screen, 380 + 30, 560 - 4), Colors::YELLOW);
    // The right side mirrors the left: the card's last column is 439 and the frame's outermost is
    // 443.
    EXPECT_EQ(rgb_at(screen, 380 + 60 + 3, 600), Colors::YELLOW);
    // The same distance from the unselected cards shows background, so the frame belongs to slot 1
    // alone.
    EXPECT_EQ(rgb_at(screen, 270 - 3, 600), Colors::SKY_BLUE);
    EXPECT_EQ(rgb_at(screen, 490 - 3, 600), Colors::SKY_BLUE);

    // Dragging the middle card: its slot stays empty, it is drawn at its rect.
    screen = window(900, 700);
    // A drag is described in two places, the screen's dragging_card and the card's own flag, and
    // the test sets both. The rectangle is then moved by hand as a drag would move it.
    ui.dragging_card = hand[1];
    hand[1]->is_dragging = true;
    hand[1]->rect.x = 400;
    hand[1]->rect.y = 200;
    ui.draw_hand(screen.get(), hand, role("card"));
    // Drawing normally puts a card back into its slot; the dragged one must keep the rectangle it
    // was given.
    EXPECT_EQ(hand[1]->rect, (Rect{400, 200, 60, 90}));
    // The area is the 60 x 90 slot plus 4 pixels on every side, so it shows that the selection
    // frame is gone along with the card.
    EXPECT_EQ(count_not(screen.get(), Rect{376, 556, 68, 98}, Colors::SKY_BLUE), 0);
    EXPECT_EQ(rgb_at(screen, 405, 205), Colors::YELLOW);  // lifted face
    EXPECT_EQ(hand[2]->rect, (Rect{490, 560, 60, 90}));
}

TEST(GameUI, DeckShowsTheCountCentred) {
    GameSettings settings;
    GameUI ui(900, 700, settings);
    SurfacePtr screen = window(900, 700);
    ui.draw_deck(screen.get(), 0, table_fonts());
    SurfacePtr box = window(900, 700);
    // The expected box is built in drawing order, gray fill first and the 2-pixel outline over it,
    // with the text added last.
    fill_rect(box.get(), Rect{40, 40, 60, 90}, Colors::GRAY);
    draw_rect(box.get(), Rect{40, 40, 60, 90}, Colors::BLACK, 2);
    const TextSize ts = text_size(role("small"), "0", Colors::WHITE);
    // The deck spans 60 x 90 from 40, 40, so its center is 70, 85. Half the measured text size is
    // taken off in whole pixels, as a half rounded otherwise would shift the picture by one.
    EXPECT_TRUE(shows_text(screen.get(), box.get(), role("small"), "0", Colors::WHITE,
                           Point{70 - ts.w / 2, 85 - ts.h / 2}, Rect{0, 0, 200, 200}));
}

TEST(GameUI, InfoColumnTexts) {
    GameSettings settings;
    GameUI ui(900, 700, settings);
    SurfacePtr sky = window(900, 700);
    const Rect column{690, 70, 210, 110};
    struct Case {
        int inspiration;
        GameMode mode;
        const char* mode_text;
    };
    // The two cases change inspiration and mode together: 7 is the last value shown as a count,
    // and at 8 the ready text takes that line's place.
    for (const Case c :
         {Case{7, GameMode::NORMAL, "模式: 普通"}, Case{8, GameMode::ENDLESS, "模式: 无尽"}}) {
        SurfacePtr screen = window(900, 700);
        ui.draw_info(screen.get(), 12, c.inspiration, c.mode, table_fonts());
        // The expected column is stacked up line by line, each picture being the base for the
        // next, with a pitch of 30 pixels.
        SurfacePtr a = expected_text(sky.get(), role("info"), "回合: 12", Colors::BLACK, {700, 80});
        SurfacePtr b = expected_text(a.get(), role("info"), c.mode_text, Colors::BLACK, {700, 110});
        SurfacePtr want =
            c.inspiration == 8
                ? expected_text(b.get(), role("key_ready"), "KEY 就绪!", Colors::ORANGE, {700, 140})
                : expected_text(b.get(), role("info"), "灵感: 7/8", Colors::BLACK, {700, 140});
        EXPECT_TRUE(same_pixels(screen.get(), want.get(), column)) << c.inspiration;
    }
}

TEST(GameUI, BurstsAgeWhileEffectsAreOffAndDrawOnlyWhileOn) {
    clock::ScopedFakeWallClock wall;
    GameSettings settings;
    GameUI ui(900, 700, settings);
    ui.update_animations();  // an empty list stays empty
    EXPECT_TRUE(ui.explosions.empty());
    // A burst takes its start time from the faked clock when it is created, so moving the clock
    // between the two gives them different ages.
    ui.explosions.emplace_back(Point{200, 200});
    wall.now += 0.3;
    ui.explosions.emplace_back(Point{600, 300});
    wall.now += 0.1;
    settings.effects_enabled = false;
    ui.update_animations();
    // The bursts are now 0.4 and 0.1 seconds old and both survive, although effects are off.
    ASSERT_EQ(ui.explosions.size(), 2u);
    SurfacePtr screen = window(900, 700);
    ui.draw_explosions(screen.get());
    EXPECT_EQ(count_not(screen.get(), Rect{0, 0, 900, 700}, Colors::SKY_BLUE), 0);

    // The ages become 0.55 and 0.25 seconds, so a burst's life ends somewhere between 0.4 and
    // 0.55. Effects are still off during this update, which shows that expiry doesn't depend on
    // the setting.
    wall.now += 0.15;  // the first is over, the second is not
    ui.update_animations();
    ASSERT_EQ(ui.explosions.size(), 1u);
    EXPECT_EQ(ui.explosions[0].center, (Point{600, 300}));
    settings.effects_enabled = true;
    ui.draw_explosions(screen.get());
    EXPECT_NE(rgb_at(screen, 600, 300), Colors::SKY_BLUE);
    // Nothing appears at the first burst's center: it expired unseen and isn't shown late when
    // effects come back.
    EXPECT_EQ(rgb_at(screen, 200, 200), Colors::SKY_BLUE);

    wall.now += 1.0;
    ui.update_animations();
    EXPECT_TRUE(ui.explosions.empty());
}

TEST(GameUI, KeyOverlayFollowsTheFlagOnlyWhileEffectsAreOn) {
    clock::ScopedFakeWallClock wall;
    GameSettings settings;
    GameUI ui(900, 700, settings);
    SurfacePtr screen = window(900, 700);

    // With effects off, a true flag neither activates the overlay nor changes a pixel.
    settings.effects_enabled = false;
    ui.draw_key_effect(screen.get(), true);
    EXPECT_FALSE(ui.key_effect.active);
    EXPECT_EQ(count_not(screen.get(), Rect{0, 0, 900, 700}, Colors::SKY_BLUE), 0);

    settings.effects_enabled = true;
    // Each of these calls advances the overlay by one step, but only the first activates it, so
    // the pulse runs on from frame to frame.
    ui.draw_key_effect(screen.get(), true);
    ui.draw_key_effect(screen.get(), true);
    // Activated once and stepped twice: the same pulse as a fresh overlay's.
    KeyEffect reference(900, 700);
    reference.activate();
    reference.update();
    reference.update();
    EXPECT_TRUE(ui.key_effect.active);
    // Intensity is compared with a separately stepped overlay, so the test needs no pulse value of
    // its own.
    EXPECT_DOUBLE_EQ(ui.key_effect.intensity, reference.intensity);
    EXPECT_GT(count_not(screen.get(), Rect{0, 0, 900, 700}, Colors::SKY_BLUE), 0);

    // Off while effects are off: left as it is.
    settings.effects_enabled = false;
    // Switching effects off freezes the overlay's state: the false flag is ignored here and turns
    // the overlay off only once effects are on again.
    ui.draw_key_effect(screen.get(), false);
    EXPECT_TRUE(ui.key_effect.active);
    settings.effects_enabled = true;
    ui.draw_key_effect(screen.get(), false);
    EXPECT_FALSE(ui.key_effect.active);
}

}  // namespace
}  // namespace quillbrook
