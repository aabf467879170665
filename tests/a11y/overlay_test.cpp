// Pixel tests of what the layer draws: the focus frame and the play cursors.
#include <gtest/gtest.h>

#include "a11y/overlay.h"
#include "tests/ui/ui_test_support.h"

namespace quillbrook::testing {
namespace {

// The colour at each of a few offsets from a point, left to right.
std::vector<Rgb> row(const SurfacePtr& s, int x0, int y, int n) {
    std::vector<Rgb> out;
    for (int i = 0; i < n; ++i) out.push_back(rgb_at(s, x0 + i, y));
    return out;
}

constexpr Rgb S = Colors::SKY_BLUE, O = Colors::ORANGE, W = Colors::WHITE, R = Colors::RED,
              B = Colors::BLUE;

TEST(FocusFrame, OrangeFourPixelsOutAndAThinWhiteLineSixPixelsOut) {
    auto s = window(300, 200);
    const Rect target{100, 80, 60, 30};
    draw_focus_frame(s.get(), target);
    const int mid_y = target.y + target.h / 2;
    // Left edge, from 8 px outside to the target's first pixel: white at -6,
    // a gap at -5, the 3 px orange band at -4..-2, untouched at -1 and 0.
    EXPECT_EQ(row(s, target.x - 8, mid_y, 9), (std::vector<Rgb>{S, S, W, S, O, O, O, S, S}));
    // Right edge: the target's last pixel, then the same outward.
    EXPECT_EQ(row(s, target.right() - 1, mid_y, 9), (std::vector<Rgb>{S, S, O, O, O, S, W, S, S}));
    // Top and bottom edges, by column.
    const int mid_x = target.x + target.w / 2;
    for (int dy : {-4, -3, -2}) EXPECT_EQ(rgb_at(s, mid_x, target.y + dy), O) << dy;
    EXPECT_EQ(rgb_at(s, mid_x, target.y - 6), W);
    EXPECT_EQ(rgb_at(s, mid_x, target.y - 5), S);
    for (int dy : {1, 2, 3}) EXPECT_EQ(rgb_at(s, mid_x, target.bottom() + dy), O) << dy;
    EXPECT_EQ(rgb_at(s, mid_x, target.bottom() + 5), W);
    // Rounded corners: the orange band and the white line leave their corner
    // pixels (the white line's curve passes where the orange corner would be).
    EXPECT_NE(rgb_at(s, target.x - 4, target.y - 4), O);
    EXPECT_EQ(rgb_at(s, target.x - 6, target.y - 6), S);
    // The control itself is not covered.
    EXPECT_EQ(count_not(s.get(), target, S), 0);
}

TEST(FocusFrame, NothingForAnEmptyRectangle) {
    auto s = window(100, 100);
    for (const Rect r : {Rect{40, 40, 0, 20}, Rect{40, 40, 20, 0}}) {
        draw_focus_frame(s.get(), r);
        EXPECT_EQ(count_not(s.get(), {0, 0, 100, 100}, S), 0);
    }
}

class PlayCursorsTest : public ::testing::Test {
  protected:
    // The colours across the left edge of `r` grown by `grow`, from 2 px outside
    // the grown rectangle to 1 px inside `r`.
    std::vector<Rgb> left_edge(const Rect& r, int grow) {
        return row(s, r.x - grow / 2 - 2, r.y + r.h / 2, grow / 2 + 3);
    }
    GameSettings settings;
    GameUI ui{900, 700, settings};
    SurfacePtr s = window(900, 700);
};

TEST_F(PlayCursorsTest, TableCursorIsOrangeAndRedInKeyMode) {
    PlayCursors cursors;
    cursors.board_cursor = {1, 2};
    draw_play_cursors(s.get(), ui, cursors);
    // Grown by 8: the 3 px band lies 4 to 2 px outside the cell.
    EXPECT_EQ(left_edge(ui.cell_rect(1, 2), 8), (std::vector<Rgb>{S, S, O, O, O, S, S}));
    EXPECT_EQ(count_not(s.get(), ui.cell_rect(0, 0), S), 0) << "only the cursor cell is framed";

    cursors.key_mode = true;
    draw_play_cursors(s.get(), ui, cursors);
    EXPECT_EQ(left_edge(ui.cell_rect(1, 2), 8), (std::vector<Rgb>{S, S, R, R, R, S, S}));
}

TEST_F(PlayCursorsTest, PairSelectionIsABlueFrameTwoPixelsWiderOnEachSide) {
    PlayCursors cursors;
    cursors.board_cursor = {0, 0};
    cursors.board_selected = CellPos{0, 0};
    draw_play_cursors(s.get(), ui, cursors);
    // Grown by 12, 2 px wide: 6 and 5 px outside, then the cursor's orange band.
    EXPECT_EQ(left_edge(ui.cell_rect(0, 0), 12), (std::vector<Rgb>{S, S, B, B, O, O, O, S, S}));
}

TEST_F(PlayCursorsTest, HandCursorOnlyInTheHandZoneAndClampedToTheLastCard) {
    PlayCursors cursors;
    cursors.hand_zone = true;
    cursors.hand_count = 2;
    cursors.hand_cursor = 5;
    draw_play_cursors(s.get(), ui, cursors);
    // Grown by 10: the 3 px band lies 5 to 3 px outside the slot of the last card.
    EXPECT_EQ(left_edge(ui.hand_slot_rect(1), 10), (std::vector<Rgb>{S, S, O, O, O, S, S, S}));
    EXPECT_EQ(left_edge(ui.hand_slot_rect(0), 10), (std::vector<Rgb>(8, S)));

    for (const auto& [zone, count] : {std::pair{false, 2}, std::pair{true, 0}}) {
        auto clean = window(900, 700);
        cursors.hand_zone = zone;
        cursors.hand_count = count;
        draw_play_cursors(clean.get(), ui, cursors);
        const Rect hand_row{0, ui.hand_y - 10, 900, ui.card_height + 20};
        EXPECT_EQ(count_not(clean.get(), hand_row, S), 0) << zone << count;
    }
}

}  // namespace
}  // namespace quillbrook::testing
