// Keyboard play: the play keys of a game, the zone cycle of Tab, and the
// summary queued after a keyboard change of the table.
#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {

bool A11yController::key_playing(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    _forget_lowered_selection();
    BoardNavigator& nav = *board_nav;
    // D draws: it is tested before the arrows, so only the Right arrow moves right.
    if (key == SDLK_d) {
        nav.deck_enter();
    } else if (key == SDLK_i) {
        narrator->say(nav.describe_board(), true, false);
    } else if (key == SDLK_k) {
        _toggle_key_mode();
    } else if (key == SDLK_p) {
        narrator->say(nav.describe_status(), true, false);
    } else if (key == SDLK_j) {
        narrator->say(nav.describe_hand(), true, false);
    } else if (key == SDLK_h) {
        narrator->say("桌面。" + nav.cell_text(board_cursor.row, board_cursor.col), true, false);
    } else if (key >= SDLK_1 && key <= SDLK_9) {
        // Row by row from the top left; the zone stays as it is.
        const int i = static_cast<int>(key - SDLK_1);
        board_cursor = {i / 3, i % 3};
        narrator->say(nav.cell_text(board_cursor.row, board_cursor.col));
        nav.board_enter();
    } else {
        struct Move {
            bool up, down, left, right;
        } const m{A11yKeys::in(A11yKeys::NAV_UP, key), A11yKeys::in(A11yKeys::NAV_DOWN, key),
                  A11yKeys::in(A11yKeys::NAV_LEFT, key), A11yKeys::in(A11yKeys::NAV_RIGHT, key)};
        if (m.up || m.down || m.left || m.right) {
            // Arrows do nothing in the pile and information zones, yet are theirs.
            if (zone == "board")
                nav.move_board(m.up ? -1 : m.down ? 1 : 0, m.left ? -1 : m.right ? 1 : 0);
            else if (zone == "hand")
                nav.move_hand(m.up || m.left ? -1 : 1);
        } else if (A11yKeys::in(A11yKeys::CONFIRM, key)) {
            if (zone == "board")
                nav.board_enter();
            else if (zone == "hand")
                nav.hand_enter();
            else if (zone == "deck")
                nav.deck_enter();
            else
                narrator->say(nav.describe_status(), true, false);
        } else {
            return false;
        }
    }
    return true;
}

void A11yController::cycle_zone() {
    board_nav->cycle_zone();
}

void A11yController::after_board_change() {
    if (!settings.a11y_announce_board || !c.game_logic) return;
    const GameLogic& g = *c.game_logic;
    int on_table = 0;
    for (const auto& row : g.rows_list)
        for (const auto& cell : row) on_table += cell != nullptr;
    std::string text = fmt("灵感%d/%d", g.inspiration, g.max_inspiration);
    if (g.inspiration >= g.max_inspiration) text += "，KEY 已就绪";
    text += fmt("，桌面剩%d张", on_table);
    if (g.deck.empty()) text += "，牌堆已空";
    narrator->say(text, false);
}

void A11yController::_forget_lowered_selection() {
    if (!board_selected || !board_selected_card || !c.game_logic) return;
    const CellPos p = *board_selected;
    // A card removed from its cell stays selected in name: the next pair
    // attempt tells the player that it is gone.
    if (c.game_logic->rows_list[p.row][p.col] != board_selected_card) return;
    if (board_selected_card->is_dragging) return;
    board_selected.reset();
    board_selected_card.reset();
}

}  // namespace quillbrook
