#include "a11y/board_navigator.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {
namespace {

constexpr std::array<std::string_view, 4> kZones{"board", "hand", "deck", "info"};
constexpr const char* kEmptyHand = "手牌是空的。按 D 抽牌。";

int count(const std::vector<CardPtr>& cards) {
    return static_cast<int>(cards.size());
}

}  // namespace

BoardNavigator::BoardNavigator(A11yController& a) : a(a), c(a.c) {}

CardPtr BoardNavigator::_card_at(int r, int cc) const {
    return c.game_logic ? c.game_logic->rows_list[r][cc] : nullptr;
}

// ---- Descriptions -------------------------------------------------------------------

std::string BoardNavigator::cell_text(int r, int cc) const {
    const std::string where = fmt("第%d行第%d列", r + 1, cc + 1);
    const CardPtr card = _card_at(r, cc);
    if (!card) return where + "，空位";
    const bool selected = a.board_selected == CellPos{r, cc} &&
                          (!a.board_selected_card || a.board_selected_card == card);
    return where + fmt("，数字%d%s", card->value, selected ? "，已选中" : "");
}

std::string BoardNavigator::describe_zone() const {
    if (a.zone == "board") {
        const auto [r, cc] = a.board_cursor;
        const CardPtr card = _card_at(r, cc);
        return card ? fmt("桌面。第%d行第%d列，数字%d", r + 1, cc + 1, card->value)
                    : fmt("桌面。第%d行第%d列，空位", r + 1, cc + 1);
    }
    if (a.zone == "hand") return "手牌。" + describe_hand();
    if (a.zone == "deck")
        return fmt("牌堆，剩余%d张。按回车抽三张。", c.game_logic ? count(c.game_logic->deck) : 0);
    return "信息。" + describe_status();
}

std::string BoardNavigator::describe_hand() const {
    const std::vector<CardPtr>& hand = c.hand_cards;
    const int n = count(hand);
    if (n == 0) return kEmptyHand;
    const int i = std::min(a.hand_cursor, n - 1);
    std::string values;
    for (int k = 0; k < n; ++k) {
        if (k > 0) values += "、";
        values += std::to_string(hand[static_cast<std::size_t>(k)]->value);
    }
    return fmt("手牌 %d 张：%s。当前第%d张，数字%d。回车拿起。", n, values, i + 1,
               hand[static_cast<std::size_t>(i)]->value);
}

std::string BoardNavigator::describe_status() const {
    if (!c.game_logic) return "还没有开始对局。";
    const GameLogic& g = *c.game_logic;
    const std::string meter = g.inspiration >= g.max_inspiration
                                  ? std::string("KEY 已就绪，按 K 开启 KEY 模式。")
                                  : fmt("灵感%d，共%d。", g.inspiration, g.max_inspiration);
    return fmt("第%d回合，%s。%s牌堆剩余%d张，手牌%d张。", g.turn,
               g.mode == GameMode::ENDLESS ? "无尽模式" : "普通模式", meter, count(g.deck),
               count(c.hand_cards));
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

// ---- Moves --------------------------------------------------------------------------

void BoardNavigator::cycle_zone() {
    const auto at = std::find(kZones.begin(), kZones.end(), a.zone);
    // A zone outside the four counts as the first.
    const std::size_t pos = at == kZones.end() ? 0 : static_cast<std::size_t>(at - kZones.begin());
    a.zone = std::string(kZones[(pos + 1) % kZones.size()]);
    a.narrator->say(describe_zone(), true, false);
}

void BoardNavigator::move_board(int dr, int dc) {
    CellPos& cur = a.board_cursor;
    cur.row = std::clamp(cur.row + dr, 0, 2);
    cur.col = std::clamp(cur.col + dc, 0, 2);
    a.narrator->say(cell_text(cur.row, cur.col));
}

void BoardNavigator::move_hand(int d) {
    const int n = count(c.hand_cards);
    if (n == 0) {
        a.narrator->say(kEmptyHand);
        return;
    }
    a.hand_cursor = ((a.hand_cursor + d) % n + n) % n;
    a.narrator->say(fmt("第%d张，数字%d。", a.hand_cursor + 1,
                        c.hand_cards[static_cast<std::size_t>(a.hand_cursor)]->value));
}

// ---- Enter ----------------------------------------------------------------------------

void BoardNavigator::hand_enter() {
    const int n = count(c.hand_cards);
    if (n == 0) {
        a.narrator->say(kEmptyHand);
        return;
    }
    const int i = std::min(a.hand_cursor, n - 1);
    a.carrying_hand = i;
    a.zone = "board";
    a.narrator->say(fmt("拿起数字%d。用方向键选择桌面位置，回车放下。",
                        c.hand_cards[static_cast<std::size_t>(i)]->value));
}

void BoardNavigator::deck_enter() {
    // The game screen is never shown without a game; should it be, nothing happens.
    if (!c.game_logic) return;
    GameLogic& g = *c.game_logic;
    if (g.mode == GameMode::NORMAL && g.deck.empty()) {
        a.narrator->say("牌堆已经空了。");
        c.check_game_over();
        return;
    }
    c.draw_new_hand();
    a.hand_cursor = 0;
    a.carrying_hand.reset();
    a.narrator->say(fmt("抽到 %d 张牌。%s", count(c.hand_cards), describe_hand()));
}

void BoardNavigator::board_enter() {
    if (!c.game_logic) return;
    const auto [r, cc] = a.board_cursor;
    const CardPtr card = _card_at(r, cc);
    if (a.carrying_hand) {
        if (card) {
            a.narrator->say(fmt("第%d行第%d列已经有牌了。", r + 1, cc + 1));
        } else if (*a.carrying_hand < 0 || *a.carrying_hand >= count(c.hand_cards)) {
            a.carrying_hand.reset();
            a.narrator->say("手牌已变化，请重新选择。");
        } else {
            _place_carried(r, cc);
        }
        return;
    }
    if (!card) {
        a.narrator->say(fmt("第%d行第%d列是空位，没有可以消除的牌。", r + 1, cc + 1));
        return;
    }
    if (a.key_mode) {
        _key_remove(card);
        return;
    }
    if (!a.board_selected) {
        a.board_selected = CellPos{r, cc};
        a.board_selected_card = card;
        card->is_dragging = true;
        a.narrator->say(fmt("选中数字%d。请选择另一张能配对的牌。", card->value));
        return;
    }
    const CellPos sel = *a.board_selected;
    if (sel == CellPos{r, cc} && (!a.board_selected_card || a.board_selected_card == card)) {
        a.clear_board_selection(c.game_logic.get());
        a.narrator->say("已取消选中。");
        return;
    }
    const CardPtr first = _card_at(sel.row, sel.col);
    // Gone also when another card has been put where it was: a selection is of
    // a card, never of whatever a cell holds later.
    if (!first || (a.board_selected_card && a.board_selected_card != first)) {
        a.board_selected.reset();
        a.board_selected_card.reset();
        a.narrator->say("之前选中的牌已经不在了。");
        return;
    }
    _pair_with(card);
}

void BoardNavigator::_place_carried(int r, int cc) {
    GameLogic& g = *c.game_logic;
    const std::size_t i = static_cast<std::size_t>(*a.carrying_hand);
    const CardPtr card = c.hand_cards[i];
    g.try_place_card(card, r, cc);
    c.hand_cards.erase(c.hand_cards.begin() + static_cast<std::ptrdiff_t>(i));
    a.hand_card_left(static_cast<int>(i), count(c.hand_cards));
    // Dragged by the mouse at the same time: the drag ends here, so the release
    // finds nothing to put down and the card stays where the keyboard put it.
    if (c.game_ui->dragging_card == card) {
        c.game_ui->dragging_card = nullptr;
        card->is_dragging = false;
    }
    g.next_turn();
    a.narrator->say(fmt("放下数字%d。%s", card->value, cell_text(r, cc)));
    c.check_game_over();
    a.after_board_change();
}

void BoardNavigator::_key_remove(const CardPtr& card) {
    GameLogic& g = *c.game_logic;
    if (g.inspiration < g.max_inspiration) {
        a.key_mode = false;
        a.narrator->say("灵感值不足，KEY 已取消。");
        return;
    }
    g.use_key(card);
    a.key_mode = false;
    c.narrate_result(fmt("用 KEY 消除了数字%d。", card->value));
    c.game_ui->explosions.emplace_back(card->rect.center());
    c.check_game_over();
    a.after_board_change();
}

void BoardNavigator::_pair_with(const CardPtr& card) {
    GameLogic& g = *c.game_logic;
    const CellPos sel = *a.board_selected;
    const CardPtr first = g.rows_list[sel.row][sel.col];
    const std::optional<PairRecord> result = g._try_eliminate(first, card);
    if (result) {
        a.board_selected.reset();
        a.board_selected_card.reset();
        c.game_ui->explosions.emplace_back(result->center);
        g.next_turn();
        c.narrate_result(fmt("配对成功。灵感%d，共%d。", g.inspiration, g.max_inspiration));
        c.check_game_over();
        a.after_board_change();
        return;
    }
    a.clear_board_selection(&g);
    a.narrator->say(
        fmt("数字%d和数字%d不能配对。需要数字相同，或者和为十。", first->value, card->value));
}

}  // namespace quillbrook
