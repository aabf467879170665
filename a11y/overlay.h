#pragma once
// What the accessibility layer draws over a frame for players with some sight:
// the focus frame around the focused control, and during a game the table
// cursor, the frame of the first card of a keyboard pair and the hand cursor.
#include <SDL.h>

#include <optional>

#include "core/game_logic.h"
#include "ui/render/rect.h"
#include "ui/screens/game_ui.h"

namespace quillbrook {

// `r` grown by dw in width and dh in height about the same centre.
constexpr Rect grown(const Rect& r, int dw, int dh) {
    return {r.x - dw / 2, r.y - dh / 2, r.w + dw, r.h + dh};
}

// An orange outline (3 px, radius 6) 4 px outside `target` and a thin white
// line (1 px, radius 8) 6 px outside it. Nothing for an empty rectangle.
void draw_focus_frame(SDL_Surface* screen, const Rect& target);

// The keyboard-play state the play cursors show.
struct PlayCursors {
    CellPos board_cursor{0, 0};
    std::optional<CellPos> board_selected;
    bool key_mode = false;
    // The hand cursor, drawn only while the hand zone is current and the hand
    // holds cards; it stays on the last card when the cursor points beyond it.
    bool hand_zone = false;
    int hand_cursor = 0;
    int hand_count = 0;
};

// The table cursor (orange, red in KEY mode), the pair selection (blue) and the
// hand cursor (orange), from the game screen's current geometry.
void draw_play_cursors(SDL_Surface* screen, const GameUI& ui, const PlayCursors& cursors);

}  // namespace quillbrook
