#pragma once
// The spoken descriptions of a game for keyboard play: the status line and the
// whole table. The navigator keeps no state of its own; it reads the game
// controller and the accessibility controller's cursor.
#include <string>

namespace quillbrook {

class A11yController;
class GameController;

class BoardNavigator {
  public:
    explicit BoardNavigator(A11yController& a);

    // Turn, mode, the meter (or that KEY is ready), cards in the pile and in the
    // hand; "还没有开始对局。" without a game.
    std::string describe_status() const;
    // The table row by row ("空" for an empty cell), the cursor cell, then the status.
    std::string describe_board() const;

    A11yController& a;
    GameController& c;
};

}  // namespace quillbrook
