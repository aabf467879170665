#pragma once
// What the game controller uses of the accessibility layer. The controller
// builds the layer through a factory, so the real layer plugs in without
// changes here and tests can inject a fake that records calls or throws.
#include <SDL.h>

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
            const CellPos p = *board_selected;
            if (p.row >= 0 && p.row < 3 && p.col >= 0 && p.col < 3) {
                const CardPtr& card = game->rows_list[p.row][p.col];
                if (card && card != game->selected_card) card->is_dragging = false;
            }
        }
        board_selected.reset();
    }

    // Keyboard play: the first card of a keyboard pair, the carried hand card,
    // and whether KEY mode is armed.
    std::optional<CellPos> board_selected;
    std::optional<int> carrying_hand;
    bool key_mode = false;
};

using A11yFactory = std::function<std::unique_ptr<AccessibilityLayer>(GameController&)>;

}  // namespace quillbrook
