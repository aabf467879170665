/*
 * Outlines the focused control and the keyboard play cursors on the given surface, from geometry
 * and cursor values handed in on each call, and keeps no state between frames.
 */
#include "a11y/overlay.h"

#include <algorithm>

#include "ui/render/draw.h"
#include "ui/style/palette.h"

namespace quillbrook {

void draw_focus_frame(SDL_Surface* screen, const Rect& target) {
    if (target.w <= 0 || target.h <= 0) return;
    draw_rect(screen, grown(target, 8, 8), Colors::ORANGE, 3, 6);
    draw_rect(screen, grown(target, 12, 12), Colors::WHITE, 1, 8);
}

void draw_play_cursors(SDL_Surface* screen, const GameUI& ui, const PlayCursors& cursors) {
    constexpr int kRadius = 4;
    const CellPos cur = cursors.board_cursor;
    draw_rect(screen, grown(ui.cell_rect(cur.row, cur.col), 8, 8),
              cursors.key_mode ? Colors::RED : Colors::ORANGE, 3, kRadius);
    if (const auto& sel = cursors.board_selected)
        draw_rect(screen, grown(ui.cell_rect(sel->row, sel->col), 12, 12), Colors::BLUE, 2,
                  kRadius);
    if (cursors.hand_zone && cursors.hand_count > 0) {
        // The count is tested first because std::clamp needs ordered bounds: with no cards they
        // would be 0 and -1. A cursor of 5 over three cards gives slot 2.
        const int i = std::clamp(cursors.hand_cursor, 0, cursors.hand_count - 1);
        draw_rect(screen, grown(ui.hand_slot_rect(i), 10, 10), Colors::ORANGE, 3, kRadius);
    }
}

}  // namespace quillbrook
