#include <gtest/gtest.h>

#include "base/json_text.h"
#include "tests/app/controller_fixture.h"

namespace quillbrook::testing {
namespace {

using GameFlow = ControllerTest;

// Empties the pile and the hand of the current game.
void drain(GameController& g) {
    g.game_logic->deck.clear();
    // The visible count is kept apart from the deck vector, so clearing the deck alone would leave
    // it at its old value.
    g.game_logic->remaining_deck_visible_count = 0;
    g.hand_cards.clear();
}

TEST_F(GameFlow, StartingAGameDealsTheOpeningHand) {
    make();
    game->activate_menu_button("start");
    EXPECT_EQ(game->state, GameState::PLAYING);
    EXPECT_EQ(game->hand_cards.size(), 3u);
    // Dealing the opening hand already counts as a turn, so play begins at 2; the later tests
    // count on from there.
    EXPECT_EQ(game->game_logic->turn, 2);
    // 51 in the pile and 3 in hand make 54 cards in a new normal game.
    EXPECT_EQ(game->game_logic->deck.size(), 51u);
    EXPECT_EQ(audio->sounds, (std::vector<std::string>{"button_click", "button_click", "draw"}));
    EXPECT_EQ(audio->music.back(), "game");
    EXPECT_EQ(a11y->spoken, (std::vector<std::string>{
                                "<announce>", "桌面已清空，牌堆还剩51张、手上3张；全部打完才算胜利。",
                                "<announce>"}));
    for (const auto& c : game->hand_cards) {
        EXPECT_TRUE(c->is_flipping);
        // A dealt card starts at the pile's position; no frame has run yet, so none has moved
        // towards its slot.
        EXPECT_EQ(c->rect.topleft(), game->game_ui->deck_pos);
    }
    game->activate_menu_button("endless");
    EXPECT_EQ(game->game_logic->mode, GameMode::ENDLESS);
    EXPECT_EQ(audio->music.back(), "endless");
}

TEST_F(GameFlow, APileClickReplacesTheHand) {
    make();
    game->activate_menu_button("start");
    frame();
    // The copy shares ownership of the old cards, so none is freed and no new card can reappear at
    // an old address and spoil the pointer comparison below.
    const auto old_hand = game->hand_cards;
    // With two cards left, a click that only topped up the hand would also reach three; the search
    // for old cards below tells replacing from topping up.
    game->hand_cards.pop_back();
    click(game->game_ui->deck_rect().center());
    EXPECT_EQ(game->hand_cards.size(), 3u);
    for (const auto& c : game->hand_cards)
        EXPECT_EQ(std::find(old_hand.begin(), old_hand.end(), c), old_hand.end());
    EXPECT_EQ(game->game_logic->turn, 3);
    // A pile of two gives a hand of two.
    game->game_logic->deck.resize(2);
    click(game->game_ui->deck_rect().center());
    EXPECT_EQ(game->hand_cards.size(), 2u);
    EXPECT_EQ(game->game_logic->turn, 4);
    // One draw sound for the opening hand and one for each of the two clicks, the short draw
    // included.
    EXPECT_EQ(count(audio->sounds, "draw"), 3u);
    // Empty pile, cards in hand: a notice, no turn, no draw.
    a11y->spoken.clear();
    click(game->game_ui->deck_rect().center());
    EXPECT_EQ(a11y->spoken.front(), "牌堆已经空了。手上还有牌就先把手牌打完。");
    EXPECT_EQ(game->game_logic->turn, 4);
    EXPECT_EQ(game->hand_cards.size(), 2u);
}

TEST_F(GameFlow, AnEmptyEndlessPileDrawsAFullHand) {
    make();
    game->activate_menu_button("endless");
    frame();
    // An empty pile is no dead end in endless mode: the click refills it and then draws. Three
    // cards in hand and 27 in the pile account for 30.
    game->game_logic->deck.clear();
    click(game->game_ui->deck_rect().center());
    EXPECT_EQ(game->hand_cards.size(), 3u);
    EXPECT_EQ(game->game_logic->deck.size(), 27u);
}

TEST_F(GameFlow, DraggingAHandCardOntoACell) {
    make();
    game->activate_menu_button("start");
    frame();
    const CardPtr card = game->hand_cards[1];
    // The slot is noted before the drag, because the card's rect follows the pointer until the
    // release.
    const Point slot = card->original_pos;
    // Outside the table: back to the slot, nothing spoken.
    a11y->spoken.clear();
    send(press(card->rect.center()));
    EXPECT_EQ(game->game_ui->selected_hand_index, 1);
    send(motion({5, 650}));
    // The press was at the card's centre, so its top left corner lies half a width and half a
    // height from the pointer.
    EXPECT_EQ(card->rect.topleft(), (Point{5 - card->rect.w / 2, 650 - card->rect.h / 2}))
        << "the card keeps the point where it was grabbed under the pointer";
    send(release({5, 650}));
    EXPECT_EQ(card->rect.topleft(), slot);
    EXPECT_TRUE(a11y->spoken.empty());
    // Onto a free cell: placed, spoken, one turn.
    drag(card, 1, 2);
    EXPECT_EQ(game->game_logic->rows_list[1][2], card);
    EXPECT_EQ(game->hand_cards.size(), 2u);
    EXPECT_FALSE(card->is_dragging);
    EXPECT_EQ(game->game_logic->turn, 3);
    EXPECT_EQ(a11y->spoken.front(), "放下数字" + std::to_string(card->value) + "。");
    // The placed card has left hand_cards, so index 1 now names the card that was third.
    EXPECT_EQ(game->game_ui->selected_hand_index, 1) << "the frame stays on the slot number";
    // Onto the occupied cell: refused, back to the slot.
    const CardPtr other = game->hand_cards[0];
    // A refused drop costs nothing: the card stays in hand and the turn does not advance.
    drag(other, 1, 2);
    EXPECT_EQ(game->game_logic->rows_list[1][2], card);
    EXPECT_EQ(game->hand_cards.size(), 2u);
    EXPECT_EQ(game->game_logic->turn, 3);
}

TEST_F(GameFlow, AReleaseAfterKeyboardPlacementPlacesNothing) {
    make();
    game->activate_menu_button("start");
    frame();
    const CardPtr card = game->hand_cards[0];
    send(press(card->rect.center()));
    // Meanwhile keyboard play places the carried card.
    game->hand_cards.erase(game->hand_cards.begin());
    ASSERT_TRUE(game->game_logic->try_place_card(card, 0, 0));
    const Point other_cell = game->game_ui->cell_rect(2, 2).center();
    send(release(other_cell));
    EXPECT_EQ(game->game_logic->rows_list[2][2], nullptr);
    EXPECT_EQ(game->game_logic->rows_list[0][0], card);
    EXPECT_EQ(game->game_ui->dragging_card, nullptr);
}

TEST_F(GameFlow, TableClicksSelectCancelPairAndMiss) {
    make();
    game->activate_menu_button("start");
    // A reference and not a copy, so the checks at the end see the table after the pair has been
    // removed.
    auto& rows = game->game_logic->rows_list;
    auto three = rows[0][0] = std::make_shared<Card>(3);
    auto seven = rows[0][1] = std::make_shared<Card>(7);
    auto four = rows[1][0] = std::make_shared<Card>(4);
    auto eight = rows[1][1] = std::make_shared<Card>(8);
    // The cards were put straight into rows_list, so a frame runs before their rects are used as
    // click targets.
    frame();
    a11y->spoken.clear();
    const int turn = game->game_logic->turn;
    click(three->rect.center());
    click(three->rect.center());
    click({three->rect.right() + 1, three->rect.y});  // beside the card: nothing
    click(four->rect.center());
    // 4 and 8 are neither equal nor add up to ten. The refusal also clears the selection, so the
    // next click on 3 selects afresh.
    click(eight->rect.center());
    EXPECT_EQ(game->game_logic->turn, turn);
    EXPECT_FALSE(four->is_dragging);
    click(three->rect.center());
    // 3 + 7 = 10 is a pair, and the only action in this sequence that takes a turn.
    click(seven->rect.center());
    EXPECT_EQ(a11y->spoken, (std::vector<std::string>{"选中数字3。", "已取消选中。", "选中数字4。",
                                                      "这两张牌不能配对。需要数字相同，或者和为十。",
                                                      "选中数字3。", "配对成功。灵感1，共8。"}));
    EXPECT_EQ(game->game_logic->turn, turn + 1);
    EXPECT_EQ(rows[0][0], nullptr);
    EXPECT_EQ(game->game_ui->explosions.size(), 1u);
}

TEST_F(GameFlow, KeyRemovalByMouse) {
    make();
    game->activate_menu_button("start");
    auto& rows = game->game_logic->rows_list;
    auto six = rows[2][2] = std::make_shared<Card>(6);
    frame();
    // Armed with the meter below full: the click selects.
    send(press(six->rect.center(), SDL_BUTTON_RIGHT));
    EXPECT_TRUE(game->a11y->key_mode);
    click(six->rect.center());
    EXPECT_TRUE(six->is_dragging);
    click(six->rect.center());
    // Full meter: removed, spoken, KEY off, no turn.
    game->game_logic->inspiration = 8;
    const int turn = game->game_logic->turn;
    a11y->spoken.clear();
    click(six->rect.center());
    EXPECT_EQ(rows[2][2], nullptr);
    EXPECT_EQ(a11y->spoken.front(), "用 KEY 消除了数字6。");
    EXPECT_FALSE(game->a11y->key_mode);
    EXPECT_EQ(game->game_logic->turn, turn);
    EXPECT_EQ(game->game_logic->inspiration, 0);
}

TEST_F(GameFlow, ASeededNormalGameIsWonWithTheMouse) {
    default_rng().seed(1);
    make();
    game->activate_menu_button("start");
    frame();
    play_to_end();
    ASSERT_EQ(game->state, GameState::WIN);
    EXPECT_EQ(count(audio->sounds, "win"), 1u);
    EXPECT_TRUE(game->game_logic->deck.empty());
    EXPECT_TRUE(game->hand_cards.empty());
    const auto& stats = game->achievement_manager.stats;
    EXPECT_EQ(stats.total_games_played, 1);
    EXPECT_EQ(stats.normal_games_won, 1);
    EXPECT_EQ(stats.fastest_clear, game->game_logic->turn);
    EXPECT_TRUE(game->achievement_manager.find("first_clear")->unlocked);
    EXPECT_GE(stats.total_eliminate, 10);
    const std::string won = "胜利！用了" + std::to_string(game->game_logic->turn) + "个回合。";
    EXPECT_EQ(count(a11y->spoken, won), 1u);
    EXPECT_EQ(a11y->spoken.back(), "<announce>");
    const Json saved = stored("achievements.json");
    EXPECT_EQ(saved["stats"]["normal_games_won"], 1);
    // The end screen's Restart starts the same mode again.
    frame();
    click(game->game_ui->restart_btn.rect.center());
    EXPECT_EQ(game->state, GameState::PLAYING);
    EXPECT_EQ(game->game_logic->mode, GameMode::NORMAL);
}

TEST_F(GameFlow, ALostNormalGameSettlesOnce) {
    make();
    game->activate_menu_button("start");
    drain(*game);
    game->game_logic->rows_list[0][0] = std::make_shared<Card>(1);
    // 1 and 2 neither match nor add up to ten, and the meter is not full, so no move is left.
    game->game_logic->rows_list[2][2] = std::make_shared<Card>(2);
    frame();
    a11y->spoken.clear();
    // Clicking the empty pile gives its notice first and then finds the game lost, which fixes the
    // order of the spoken lines.
    click(game->game_ui->deck_rect().center());
    ASSERT_EQ(game->state, GameState::LOSE);
    const std::string lost =
        "失败。牌堆和手牌都空了，桌面上的牌也无法再配对。用了" + std::to_string(game->game_logic->turn) + "个回合。";
    EXPECT_EQ(a11y->spoken, (std::vector<std::string>{"牌堆已经空了。手上还有牌就先把手牌打完。", lost, "<announce>"}));
    // Both ways of ending the game are tried again; a finished game must not play its sound or
    // count in the statistics twice.
    game->check_game_over();
    game->_end_game(false, "again");
    EXPECT_EQ(count(audio->sounds, "lose"), 1u);
    EXPECT_EQ(game->achievement_manager.stats.total_games_played, 1);
    EXPECT_EQ(game->achievement_manager.stats.normal_games_won, 0);
    // The end screen's Exit goes to the menu with its music.
    frame();
    click(game->game_ui->exit_btn.rect.center());
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_EQ(audio->music.back(), "menu");
}

TEST_F(GameFlow, AFullMeterKeepsTheLastCardAlive) {
    make();
    game->activate_menu_button("start");
    drain(*game);
    // A single 5 has no partner, but a full meter lets KEY remove it, so the game is not lost yet.
    game->game_logic->rows_list[1][1] = std::make_shared<Card>(5);
    game->game_logic->inspiration = 8;
    game->check_game_over();
    EXPECT_EQ(game->state, GameState::PLAYING);
}

TEST_F(GameFlow, AFullTableWithoutAMoveEndsAnEndlessGame) {
    make();
    game->activate_menu_button("endless");
    // Numbers no rule pairs: such a table cannot arise from a real pile.
    for (int i = 0; i < 9; ++i) game->game_logic->rows_list[i / 3][i % 3] = std::make_shared<Card>(11 + i);
    game->check_game_over();
    ASSERT_EQ(game->state, GameState::LOSE);
    // The last entry is the closing "<announce>", so the result stands one before it.
    EXPECT_EQ(a11y->spoken[a11y->spoken.size() - 2],
              "失败。无尽模式：桌面被占满，也没有能配对的牌。用了" + std::to_string(game->game_logic->turn) + "个回合。");
    EXPECT_EQ(game->achievement_manager.stats.endless_games_played, 1);
    // Not full: an endless game never ends otherwise.
    game->activate_menu_button("endless");
    // Pile and hand are empty here, which can lose a normal game but not an endless one.
    drain(*game);
    game->check_game_over();
    EXPECT_EQ(game->state, GameState::PLAYING);
}

TEST_F(GameFlow, AFullTableWithAPairOrAFullMeterGoesOn) {
    make();
    game->activate_menu_button("start");
    for (int i = 0; i < 9; ++i) game->game_logic->rows_list[i / 3][i % 3] = std::make_shared<Card>(11 + i);
    game->game_logic->inspiration = 8;
    game->check_game_over();
    EXPECT_EQ(game->state, GameState::PLAYING);
    game->game_logic->inspiration = 0;
    // The fill put 11 + 2 = 13 in row 0, column 2, so this second 13 gives the table its only
    // pair.
    game->game_logic->rows_list[0][0] = std::make_shared<Card>(13);
    game->check_game_over();
    EXPECT_EQ(game->state, GameState::PLAYING) << "13 and 13 pair";
    // 20 matches none of 12 to 19, and with the meter at zero neither way out remains.
    game->game_logic->rows_list[0][0] = std::make_shared<Card>(20);
    game->check_game_over();
    EXPECT_EQ(game->state, GameState::LOSE);
    EXPECT_EQ(a11y->spoken[a11y->spoken.size() - 2].find("失败。桌面被占满，也没有能配对的牌。"), 0u);
}

}  // namespace
}  // namespace quillbrook::testing
