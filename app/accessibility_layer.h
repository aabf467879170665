#pragma once
// What the game controller uses of the accessibility layer. The controller
// builds the layer through a factory, so the real layer plugs in without
// changes here and tests can inject a fake that records calls or throws.
#include <SDL.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/game_logic.h"

namespace quillbrook {

class GameController;

class AccessibilityLayer {
  public:
    virtual ~AccessibilityLayer() = default;

    // The layer's global keys, then the current screen's keyboard handler; true
    // when the key was consumed.
    virtual bool handle_key(const SDL_Event& event) = 0;
    // After every change of screen and every rebuild of the screens.
    virtual void on_state_changed() = 0;
    // Once per frame after the controller's own update.
    virtual void after_update() = 0;
    // The focus frame, or the play cursors while playing.
    virtual void draw(SDL_Surface* screen) = 0;
    // Releases the narrator, the speech facade and the outputs; never fails.
    virtual void shutdown() = 0;
    virtual void _toggle_key_mode() = 0;

    // The narrator's say: true when an output accepted the text.
    virtual bool say(const std::string& text, bool interrupt, bool dedupe) = 0;
    // The speech facade's display name of the active output ("无" when none).
    virtual std::string speech_backend_name() = 0;
    // True while no output is active and the facade retries.
    virtual bool speech_pending_retry() = 0;

    // Drops the keyboard pair selection and lowers the card it lifted, unless
    // the mouse selection holds that card too.
    void clear_board_selection(const GameLogic* game) {
        if (board_selected && game) {
            CardPtr card = board_selected_card;
            const CellPos p = *board_selected;
            if (!card && p.row >= 0 && p.row < 3 && p.col >= 0 && p.col < 3)
                card = game->rows_list[p.row][p.col];
            if (card && card != game->selected_card) card->is_dragging = false;
        }
        board_selected.reset();
        board_selected_card.reset();
    }

    // The card at `index` left the hand (placed on the table by mouse or
    // keyboard), which now holds `hand_size` cards: a carried card stays the
    // same card, and is carried no more when it is the one that left.
    void hand_card_left(int index, int hand_size) {
        if (carrying_hand) {
            if (*carrying_hand == index)
                carrying_hand.reset();
            else if (*carrying_hand > index)
                --*carrying_hand;
        }
        clamp_hand_cursor(hand_size);
    }
    // A new hand of `hand_size` cards: no card of the old one is carried.
    void hand_dealt(int hand_size) {
        carrying_hand.reset();
        clamp_hand_cursor(hand_size);
    }
    // A cursor past the end of a hand that shrank would be spoken on the last
    // card yet move from beyond it, so the same card would be spoken twice.
    void clamp_hand_cursor(int hand_size) {
        hand_cursor = std::clamp(hand_cursor, 0, std::max(0, hand_size - 1));
    }

    // Keyboard play: the first card of a keyboard pair (its cell, and the card
    // that was selected there), the carried hand card, the hand cursor, and
    // whether KEY mode is armed.
    std::optional<CellPos> board_selected;
    CardPtr board_selected_card;
    std::optional<int> carrying_hand;
    int hand_cursor = 0;
    bool key_mode = false;
};

using A11yFactory = std::function<std::unique_ptr<AccessibilityLayer>(GameController&)>;

}  // namespace quillbrook
