#pragma once
// Keyboard play of a game: the four zones (table, hand, pile, information),
// the spoken description of each, the cursor moves and the Enter actions, which
// call the same rule operations as the mouse. The navigator keeps no state of
// its own: the cursors, the carried card, the pair selection and KEY mode are
// the accessibility controller's, shared with the game controller's mouse play.
#include <string>

#include "core/game_logic.h"

namespace quillbrook {

class A11yController;
class GameController;

class BoardNavigator {
  public:
    explicit BoardNavigator(A11yController& a);

    // ---- Descriptions
    // The text for the current zone.
    std::string describe_zone() const;
    // "第%d行第%d列" and "，空位", or "，数字%d" with "，已选中" on the pair selection.
    std::string cell_text(int r, int cc) const;
    // The hand and the card under the cursor, or that the hand is empty.
    std::string describe_hand() const;
    // Turn, mode, the meter (or that KEY is ready), cards in the pile and in the
    // hand; "还没有开始对局。" without a game.
    std::string describe_status() const;
    // The table row by row ("空" for an empty cell), the cursor cell, then the status.
    std::string describe_board() const;

    // ---- Moves (each speaks where it landed)
    // Table, hand, pile, information and round again.
    void cycle_zone();
    // Steps of -1, 0 or 1; the cursor stops at the edges.
    void move_board(int dr, int dc);
    // With wrap-around over the hand.
    void move_hand(int d);

    // ---- Enter in each zone (each speaks its result)
    // Place the carried card, remove a card by KEY, select, deselect or pair.
    void board_enter();
    // Picks the card under the hand cursor up and switches to the table.
    void hand_enter();
    // Draws a new hand.
    void deck_enter();

    A11yController& a;
    GameController& c;

  private:
    // The card on a cell; nothing without a game.
    CardPtr _card_at(int r, int cc) const;
    void _place_carried(int r, int cc);
    void _key_remove(const CardPtr& card);
    void _pair_with(const CardPtr& card);
};

}  // namespace quillbrook
