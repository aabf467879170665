/*
 * Composes the spoken status line and table description from the live game at each call, so
 * nothing here can go stale. The table text ends with the status text, and both fall back to a
 * fixed sentence when no game exists.
 */
#include "a11y/board_navigator.h"

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {

BoardNavigator::BoardNavigator(A11yController& a) : a(a), c(a.c) {}

std::string BoardNavigator::describe_status() const {
    if (!c.game_logic) return "还没有开始对局。";
    const GameLogic& g = *c.game_logic;
    // Same full-meter test as in the controller's KEY toggle; keep them alike, or the speech would
    // offer a mode that is refused.
    const std::string meter = g.inspiration >= g.max_inspiration
                                  ? std::string("KEY 已就绪，按 K 开启 KEY 模式。")
                                  : fmt("灵感%d，共%d。", g.inspiration, g.max_inspiration);
    return fmt("第%d回合，%s。%s牌堆剩余%d张，手牌%d张。", g.turn,
               g.mode == GameMode::ENDLESS ? "无尽模式" : "普通模式", meter,
               static_cast<int>(g.deck.size()), static_cast<int>(c.hand_cards.size()));
}

std::string BoardNavigator::describe_board() const {
    if (!c.game_logic) return "还没有开始对局。";
    std::string text = "桌面三行三列。";
    for (int r = 0; r < 3; ++r) {
        std::string cells;
        for (int col = 0; col < 3; ++col) {
            if (col > 0) cells += "、";
            // A null card is an empty cell, so a row holding 3, nothing and 7 reads "第1行：3、空、7".
            const CardPtr& card = c.game_logic->rows_list[r][col];
            cells += card ? std::to_string(card->value) : std::string("空");
        }
        if (r > 0) text += "。";
        text += fmt("第%d行：%s", r + 1, cells);
    }
    text += "。";
    text += fmt("光标在第%d行第%d列。", a.board_cursor.row + 1, a.board_cursor.col + 1);
    return text + describe_status();
}

}  // namespace quillbrook
