// Keyboard play, key by key as a player presses them: every action of the
// table, hand and pile zones with what it says, the digits, the zones, KEY
// mode, the mouse and the keyboard in one game, and a whole game won by keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "base/message.h"
#include "tests/a11y/a11y_fixture.h"

namespace quillbrook::testing {
namespace {

// A table written row by row; 0 is an empty cell.
using Table = std::array<std::array<int, 3>, 3>;

// Fixture for play by keys in a real game. deal() sets an exact position, a test presses keys
// through after(), and the result is compared with said() and queued() sentences as well as with
// the game's own state. Speech setup leaves behind is discarded first, so expectations list only
// what the keys caused. Table coordinates count from zero in the code and from one in speech: cell
// (1, 0) is spoken as 第2行第1列.
class KeyboardPlay : public A11yTest {
  protected:
    // A normal game in play with this table, hand and pile (pile cards of
    // value 1 when only a size is given), its introduction heard.
    GameLogic& deal(const Table& table, const std::vector<int>& hand, int pile = 20) {
        start();
        game->start_game(GameMode::NORMAL);
        layer->on_state_changed();
        // Taken only after start_game, which provides the engine. The returned reference ends with
        // that game, so a test that resets or redeals must use the new one.
        GameLogic& g = *game->game_logic;
        // Overwrites each of the nine cells, so nothing of the opening position survives; a 0
        // becomes a null pointer, the engine's form of an empty cell.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                g.rows_list[r][c] = table[r][c] ? std::make_shared<Card>(table[r][c]) : nullptr;
        game->hand_cards.clear();
        for (int v : hand) game->hand_cards.push_back(std::make_shared<Card>(v));
        g.deck.clear();
        for (int i = 0; i < pile; ++i) g.deck.push_back(std::make_shared<Card>(1));
        frame();  // lays the cards out, as the window would
        wait();
        heard();
        // Sounds of the setup go too, so a test can count exactly one "card_place" or "draw" from
        // its own key.
        audio->sounds.clear();
        return g;
    }
    // Returns a shared pointer by value, so a test can still inspect a card after it has left the
    // table.
    CardPtr at(int r, int c) { return game->game_logic->rows_list[r][c]; }
    // A key press, and what it made the game say.
    std::vector<Spoken> after(SDL_Keycode k) {
        // Reading once before the key throws away older speech; what is returned belongs to this
        // press alone.
        wait();
        heard();
        press_key(k);
        return heard();
    }
    // Waits once, before the first key; the others follow with no pause, which is what the tests
    // of immediate repetition rely on.
    std::vector<Spoken> after(const std::vector<SDL_Keycode>& keys) {
        wait();
        heard();
        for (SDL_Keycode k : keys) press_key(k);
        return heard();
    }
    // The flag is Spoken's interrupt: true cuts off the current speech, while queued() expects a
    // sentence that waits its turn.
    static Spoken said(std::string t) { return {std::move(t), true}; }
    static Spoken queued(std::string t) { return {std::move(t), false}; }
};

// ---- The table: every Enter case with its sentence ---------------------------------

TEST_F(KeyboardPlay, EveryTableActionSpeaksItsResult) {
    // One row per outcome of Enter. setup puts the controller into the state directly instead of
    // reaching it by keys, turns is the expected increase of the turn counter, and an empty check
    // means that speech, turn and game state say enough.
    struct Case {
        const char* name;
        Table table;
        std::vector<int> hand;
        int pile;
        std::function<void(A11yController&, GameLogic&)> setup;
        std::vector<Spoken> said;
        int turns;  // counted by the action
        std::function<void(A11yController&, GameLogic&, GameController&, RecordingAudio&)> check;
    };
    // Six cards, with (0, 1), (1, 0) and (2, 2) empty. The 桌面剩 numbers follow from this: 7 after
    // placing one card, 5 after a KEY removal.
    const Table some{{{5, 0, 3}, {0, 4, 8}, {9, 1, 0}}};
    const std::vector<Case> cases = {
        {"place the carried card",
         some,
         {7, 2},
         20,
         [](A11yController& a, GameLogic&) {
             // Hand index 0 is the 7, and (1, 0) is free, so the placement goes through and leaves
             // the 2 as the only card in hand.
             a.carrying_hand = 0, a.board_cursor = {1, 0};
         },
         {said("放下数字7。第2行第1列，数字7"), queued("灵感0/8，桌面剩7张")},
         1,
         [](A11yController& a, GameLogic& g, GameController& game, RecordingAudio& audio) {
             EXPECT_EQ(g.rows_list[1][0]->value, 7);
             ASSERT_EQ(game.hand_cards.size(), 1u);
             EXPECT_EQ(game.hand_cards[0]->value, 2);
             EXPECT_FALSE(a.carrying_hand);
             EXPECT_EQ(std::count(audio.sounds.begin(), audio.sounds.end(), "card_place"), 1);
         }},
        {"the carried card on an occupied cell",
         some,
         {7},
         20,
         [](A11yController& a, GameLogic&) {
             // The cell holds the 5. A refusal keeps the card carried, so the player can choose
             // another cell without picking it up again.
             a.carrying_hand = 0, a.board_cursor = {0, 0};
         },
         {said("第1行第1列已经有牌了。")},
         0,
         [](A11yController& a, GameLogic&, GameController&, RecordingAudio&) {
             EXPECT_EQ(a.carrying_hand, 0);
         }},
        {"a carried card the hand no longer has",
         some,
         {7},
         20,
         [](A11yController& a, GameLogic&) {
             // The hand has one card, so index 2 is stale. The carry is dropped before anything
             // reaches the empty cell.
             a.carrying_hand = 2, a.board_cursor = {0, 1};
         },
         {said("手牌已变化，请重新选择。")},
         0,
         [](A11yController& a, GameLogic& g, GameController&, RecordingAudio&) {
             EXPECT_FALSE(a.carrying_hand);
             EXPECT_EQ(g.rows_list[0][1], nullptr);
         }},
        {"carrying wins over KEY mode and selection, which stay",
         some,
         {6},
         0,
         [](A11yController& a, GameLogic& g) {
             // Enter has three possible meanings here. Placing is tried first, so the full meter
             // is not spent and the armed mode and the selection wait for a later Enter.
             g.inspiration = 8;
             a.key_mode = true;
             a.board_selected = CellPos{0, 0};
             a.carrying_hand = 0, a.board_cursor = {2, 2};
         },
         {said("放下数字6。第3行第3列，数字6"), queued("灵感8/8，KEY 已就绪，桌面剩7张，牌堆已空")},
         1,
         [](A11yController& a, GameLogic&, GameController&, RecordingAudio&) {
             EXPECT_TRUE(a.key_mode);
             EXPECT_EQ(a.board_selected, (CellPos{0, 0}));
         }},
        {"an empty cell",
         some,
         {},
         20,
         [](A11yController& a, GameLogic&) {
             a.board_cursor = {1, 0};
         },
         {said("第2行第1列是空位，没有可以消除的牌。")},
         0,
         {}},
        {"KEY mode on an empty cell stays armed",
         some,
         {},
         20,
         [](A11yController& a, GameLogic& g) {
             // A miss does not cost the player the mode: nothing was removed, so it stays armed
             // and the meter is untouched.
             g.inspiration = 8, a.key_mode = true, a.board_cursor = {0, 1};
         },
         {said("第1行第2列是空位，没有可以消除的牌。")},
         0,
         [](A11yController& a, GameLogic&, GameController&, RecordingAudio&) {
             EXPECT_TRUE(a.key_mode);
         }},
        {"KEY mode without a full meter",
         some,
         {},
         20,
         [](A11yController& a, GameLogic& g) { g.inspiration = 7, a.key_mode = true; },
         {said("灵感值不足，KEY 已取消。")},
         0,
         [](A11yController& a, GameLogic& g, GameController&, RecordingAudio&) {
             // A meter of 7 is one short of the required 8. The mode is switched off, and the 5
             // under the cursor remains.
             EXPECT_FALSE(a.key_mode);
             EXPECT_NE(g.rows_list[0][0], nullptr);
         }},
        {"a KEY removal",
         some,
         {},
         20,
         [](A11yController& a, GameLogic& g) {
             // The removal spends the whole meter, 8 to 0, and counts no turn, unlike a pair or a
             // placement.
             g.inspiration = 8, a.key_mode = true, a.board_cursor = {2, 0};
         },
         {said("用 KEY 消除了数字9。"), queued("灵感0/8，桌面剩5张")},
         0,
         [](A11yController& a, GameLogic& g, GameController& game, RecordingAudio&) {
             EXPECT_FALSE(a.key_mode);
             EXPECT_EQ(g.rows_list[2][0], nullptr);
             EXPECT_EQ(g.inspiration, 0);
             EXPECT_EQ(game.game_ui->explosions.size(), 1u);
             EXPECT_EQ(g.explosions.size(), 1u) << "the engine's own burst beside the screen's";
         }},
        {"select a first card",
         some,
         {},
         20,
         [](A11yController& a, GameLogic&) {
             a.board_cursor = {1, 1};
         },
         {said("选中数字4。请选择另一张能配对的牌。")},
         0,
         [](A11yController& a, GameLogic& g, GameController&, RecordingAudio&) {
             EXPECT_EQ(a.board_selected, (CellPos{1, 1}));
             // is_dragging marks the card as lifted on screen; selecting by key must set it
             // together with board_selected.
             EXPECT_TRUE(g.rows_list[1][1]->is_dragging);
         }},
        {"Enter on the selected card deselects it",
         some,
         {},
         20,
         [](A11yController& a, GameLogic& g) {
             // Both halves of a selection are set by hand, because selecting by Enter sets both
             // and deselecting has to undo both.
             a.board_selected = CellPos{1, 1}, g.rows_list[1][1]->is_dragging = true;
             a.board_cursor = {1, 1};
         },
         {said("已取消选中。")},
         0,
         [](A11yController& a, GameLogic& g, GameController&, RecordingAudio&) {
             EXPECT_FALSE(a.board_selected);
             EXPECT_FALSE(g.rows_list[1][1]->is_dragging);
         }},
        {"the selected card has gone",
         some,
         {},
         20,
         [](A11yController& a, GameLogic&) {
             // Cell (1, 0) is empty, so the remembered selection points at no card. It is dropped,
             // and the 5 under the cursor is not selected in its place.
             a.board_selected = CellPos{1, 0}, a.board_cursor = {0, 0};
         },
         {said("之前选中的牌已经不在了。")},
         0,
         [](A11yController& a, GameLogic&, GameController&, RecordingAudio&) {
             EXPECT_FALSE(a.board_selected);
         }},
        {"a pair",
         some,
         {},
         0,
         [](A11yController& a, GameLogic& g) {
             // One below full, so the pair's single point reaches 8 and the summary adds the KEY
             // notice. The extra 5 makes seven cards, and the pair leaves five.
             g.inspiration = 7;
             g.rows_list[2][2] = std::make_shared<Card>(5);
             a.board_selected = CellPos{0, 0}, g.rows_list[0][0]->is_dragging = true;
             a.board_cursor = {2, 2};
         },
         {said("配对成功。灵感8，共8。"), queued("灵感8/8，KEY 已就绪，桌面剩5张，牌堆已空")},
         1,
         [](A11yController& a, GameLogic& g, GameController& game, RecordingAudio& audio) {
             EXPECT_FALSE(a.board_selected);
             EXPECT_EQ(g.rows_list[0][0], nullptr);
             EXPECT_EQ(g.rows_list[2][2], nullptr);
             EXPECT_EQ(game.game_ui->explosions.size(), 1u);
             EXPECT_EQ(std::count(audio.sounds.begin(), audio.sounds.end(), "key_charge"), 1);
         }},
        {"two cards that do not pair",
         some,
         {},
         20,
         [](A11yController& a, GameLogic& g) {
             // 4 and 8 differ and add up to 12, so neither rule fits. The attempt counts as a miss
             // but not as a turn, and both cards stay.
             a.board_selected = CellPos{1, 1}, g.rows_list[1][1]->is_dragging = true;
             a.board_cursor = {1, 2};
         },
         {said("数字4和数字8不能配对。需要数字相同，或者和为十。")},
         0,
         [](A11yController& a, GameLogic& g, GameController&, RecordingAudio&) {
             EXPECT_FALSE(a.board_selected);
             EXPECT_FALSE(g.rows_list[1][1]->is_dragging);
             EXPECT_NE(g.rows_list[1][2], nullptr);
             EXPECT_EQ(g.stat("miss_pairing_this_game"), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameLogic& g = deal(c.table, c.hand, c.pile);
        if (c.setup) c.setup(*layer, g);
        audio->sounds.clear();
        // Read after setup, so that only the turns counted by Enter show in the difference.
        const int turn = g.turn;
        EXPECT_EQ(after(SDLK_RETURN), c.said);
        EXPECT_EQ(game->game_logic->turn, turn + c.turns);
        EXPECT_EQ(game->state, GameState::PLAYING);
        if (c.check) c.check(*layer, g, *game, *audio);
        // Drops the game so that the next row starts from a new one; g dangles from here on.
        game.reset();
    }
}

TEST_F(KeyboardPlay, WithoutTheBoardSettingNoSummaryIsQueued) {
    GameLogic& g = deal({{{5, 5, 3}, {0, 0, 0}, {0, 0, 0}}}, {});
    // Switches off just the queued summary: the cell and the result of each digit are still
    // spoken, two sentences per key.
    game->settings.a11y_announce_board = false;
    EXPECT_EQ(
        after({SDLK_1, SDLK_2}),
        (std::vector<Spoken>{said("第1行第1列，数字5"), said("选中数字5。请选择另一张能配对的牌。"),
                             said("第1行第2列，数字5"), said("配对成功。灵感1，共8。")}));
    EXPECT_EQ(g.inspiration, 1);
}

// ---- The hand and the pile -------------------------------------------------------------

TEST_F(KeyboardPlay, HandMovesWrapAndEnterPicksTheCardUp) {
    deal({}, {4, 6, 9});
    press_key(SDLK_TAB);
    EXPECT_EQ(layer->zone, "hand");
    struct Step {
        SDL_Keycode key;
        std::vector<Spoken> said;
        int cursor;
    };
    // Each row starts where the previous one ended. Left from index 0 wraps to 2 and Right from 2
    // wraps to 0; Down acts like Right, while Up and A act like Left. J reads without moving.
    const Step steps[] = {
        {SDLK_LEFT, {said("第3张，数字9。")}, 2},
        {SDLK_RIGHT, {said("第1张，数字4。")}, 0},
        {SDLK_DOWN, {said("第2张，数字6。")}, 1},
        {SDLK_UP, {said("第1张，数字4。")}, 0},
        {SDLK_a, {said("第3张，数字9。")}, 2},
        {SDLK_j, {said("手牌 3 张：4、6、9。当前第3张，数字9。回车拿起。")}, 2},
        {SDLK_SPACE, {said("拿起数字9。用方向键选择桌面位置，回车放下。")}, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(after(s.key), s.said) << SDL_GetKeyName(s.key);
        EXPECT_EQ(layer->hand_cursor, s.cursor);
    }
    EXPECT_EQ(layer->carrying_hand, 2);
    EXPECT_EQ(layer->zone, "board") << "picking up leads to the table";
    EXPECT_EQ(game->hand_cards.size(), 3u) << "the card stays in the hand until placed";
}

TEST_F(KeyboardPlay, AHandThatShrankUnderTheCursor) {
    deal({}, {4, 6, 9});
    layer->zone = "hand";
    // Left pointing past the end once the hand shrinks to one card. Readers must clamp it for
    // their own use: the description and Enter both take index 0, yet the stored cursor stays 2
    // until an arrow key writes it.
    layer->hand_cursor = 2;
    game->hand_cards.resize(1);
    EXPECT_EQ(layer->board_nav->describe_hand(), "手牌 1 张：4。当前第1张，数字4。回车拿起。");
    EXPECT_EQ(after(SDLK_RETURN),
              std::vector<Spoken>{said("拿起数字4。用方向键选择桌面位置，回车放下。")});
    EXPECT_EQ(layer->carrying_hand, 0);
    EXPECT_EQ(layer->hand_cursor, 2) << "left as it was";
    layer->zone = "hand";
    EXPECT_EQ(after(SDLK_RIGHT), std::vector<Spoken>{said("第1张，数字4。")});
    EXPECT_EQ(layer->hand_cursor, 0);
}

TEST_F(KeyboardPlay, AnEmptyHandSaysSoWhateverIsPressed) {
    deal({}, {});
    layer->zone = "hand";
    const std::vector<Spoken> empty{said("手牌是空的。按 D 抽牌。")};
    // Moving in an empty hand has nothing to wrap around, so the arrows must answer before
    // dividing by the hand's size.
    for (SDL_Keycode k : {SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN}) EXPECT_EQ(after(k), empty);
    EXPECT_EQ(layer->board_nav->describe_hand(), empty[0].text);
    EXPECT_FALSE(layer->carrying_hand);
}

TEST_F(KeyboardPlay, DrawingReplacesTheHandAndDropsTheCarriedCard) {
    GameLogic& g = deal({{{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {7});
    // Cards leave from the front: the first draw gives 2, 8, 5 and leaves the 1 for the next.
    g.deck = {std::make_shared<Card>(2), std::make_shared<Card>(8), std::make_shared<Card>(5),
              std::make_shared<Card>(1)};
    // An index into the old hand. Kept across the draw it would silently mean the new 2 instead of
    // the 7, so drawing has to clear it.
    layer->carrying_hand = 0;
    layer->hand_cursor = 2;
    layer->zone = "info";
    const int turn = g.turn;
    EXPECT_EQ(
        after(SDLK_d),
        std::vector<Spoken>{said("抽到 3 张牌。手牌 3 张：2、8、5。当前第1张，数字2。回车拿起。")});
    EXPECT_EQ(g.turn, turn + 1);
    EXPECT_EQ(layer->hand_cursor, 0);
    EXPECT_FALSE(layer->carrying_hand);
    EXPECT_EQ(layer->zone, "info") << "D draws in every zone";
    EXPECT_EQ(count(audio->sounds, "draw"), 1u);
    // Enter in the pile zone draws too; the last card, then nothing.
    layer->zone = "deck";
    // The keypad's Enter counts as Enter. With a single card left the draw gives one card and
    // still counts a turn.
    EXPECT_EQ(after(SDLK_KP_ENTER),
              std::vector<Spoken>{said("抽到 1 张牌。手牌 1 张：1。当前第1张，数字1。回车拿起。")});
    EXPECT_EQ(after(SDLK_RETURN), std::vector<Spoken>{said("牌堆已经空了。")});
    EXPECT_EQ(g.turn, turn + 2) << "a refused draw counts no turn";
}

TEST_F(KeyboardPlay, AnEmptyPileInEndlessModeIsRefilled) {
    start();
    game->start_game(GameMode::ENDLESS);
    layer->on_state_changed();
    // In a normal game this draw would be refused; here the single sentence must come with three
    // new cards.
    game->game_logic->deck.clear();
    EXPECT_EQ(after(SDLK_d).size(), 1u);
    EXPECT_EQ(game->hand_cards.size(), 3u);
}

// ---- Zones, digits, KEY mode and the reading keys ------------------------------------

TEST_F(KeyboardPlay, TabCyclesTheFourZonesAndSpeaksEach) {
    deal({{{0, 0, 0}, {0, 6, 0}, {0, 0, 0}}}, {4, 6}, 12);
    layer->board_cursor = {1, 1};
    // The opening draw of start_game has already counted, hence turn 2. The hand and pile numbers
    // are those given to deal().
    const std::string status = "第2回合，普通模式。灵感0，共8。牌堆剩余12张，手牌2张。";
    // Each zone's own prefix comes before the same text that its reading key gives, so the status
    // can be shared between the two.
    const std::pair<std::string, std::string> zones[] = {
        {"hand", "手牌。手牌 2 张：4、6。当前第1张，数字4。回车拿起。"},
        {"deck", "牌堆，剩余12张。按回车抽三张。"},
        {"info", "信息。" + status},
        {"board", "桌面。第2行第2列，数字6"},
    };
    for (const auto& [zone, text] : zones) {
        press_key(SDLK_TAB);
        EXPECT_EQ(layer->zone, zone);
        EXPECT_EQ(heard(), std::vector<Spoken>{said(text)});
    }
    layer->zone = "nowhere";
    press_key(SDLK_TAB);
    EXPECT_EQ(layer->zone, "hand") << "an unknown zone counts as the table";
    heard();
    // The table form never says that the cell is selected.
    layer->zone = "info";
    // Selects the 6 under the cursor, which the arrow keys would announce with 已选中.
    layer->board_selected = CellPos{1, 1};
    press_key(SDLK_TAB);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"桌面。第2行第2列，数字6"});
    EXPECT_TRUE(layer->focus->active) << "Tab in a game leaves the focus frame alone";
}

TEST_F(KeyboardPlay, ArrowsMoveTheTableCursorAndStopAtTheEdges) {
    deal({{{5, 0, 3}, {0, 0, 0}, {9, 1, 0}}}, {});
    // Marks the 3, so that two of the steps below must end in 已选中.
    layer->board_selected = CellPos{0, 2};
    struct Step {
        SDL_Keycode key;
        CellPos to;
        std::string said;
    };
    // Positions carry over from row to row. Against an edge the cursor stays but the cell is read
    // again, as with Up and Left at (0, 0), so the player still gets an answer.
    const Step steps[] = {
        {SDLK_UP, {0, 0}, "第1行第1列，数字5"},
        {SDLK_LEFT, {0, 0}, "第1行第1列，数字5"},
        {SDLK_RIGHT, {0, 1}, "第1行第2列，空位"},
        {SDLK_RIGHT, {0, 2}, "第1行第3列，数字3，已选中"},
        {SDLK_RIGHT, {0, 2}, "第1行第3列，数字3，已选中"},
        {SDLK_DOWN, {1, 2}, "第2行第3列，空位"},
        {SDLK_s, {2, 2}, "第3行第3列，空位"},
        {SDLK_a, {2, 1}, "第3行第2列，数字1"},
        {SDLK_w, {1, 1}, "第2行第2列，空位"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(after(s.key), std::vector<Spoken>{said(s.said)}) << SDL_GetKeyName(s.key);
        EXPECT_EQ(layer->board_cursor, s.to);
    }
    // In the pile and information zones the arrows do nothing, but are taken.
    for (const char* zone : {"deck", "info"}) {
        layer->zone = zone;
        for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT}) {
            // A return of true means the key is used up here and goes no further, even though
            // nothing moves and nothing is said.
            EXPECT_TRUE(layer->handle_key(key_down(k))) << zone;
            EXPECT_TRUE(heard().empty()) << zone;
        }
        EXPECT_EQ(layer->board_cursor, (CellPos{1, 1}));
    }
}

TEST_F(KeyboardPlay, DigitsJumpToACellAndActThere) {
    struct Case {
        SDL_Keycode key;
        CellPos cell;
        std::vector<std::string> said;
    };
    // Digit n stands for row (n - 1) / 3 and column (n - 1) % 3, so 7 gives 6 / 3 = 2 and 6 % 3 =
    // 0. The first sentence names the cell and the second is the result of Enter there.
    const Case cases[] = {
        {SDLK_1, {0, 0}, {"第1行第1列，数字5", "选中数字5。请选择另一张能配对的牌。"}},
        {SDLK_3, {0, 2}, {"第1行第3列，数字3", "选中数字3。请选择另一张能配对的牌。"}},
        {SDLK_5, {1, 1}, {"第2行第2列，空位", "第2行第2列是空位，没有可以消除的牌。"}},
        {SDLK_7, {2, 0}, {"第3行第1列，数字9", "选中数字9。请选择另一张能配对的牌。"}},
        {SDLK_9, {2, 2}, {"第3行第3列，空位", "第3行第3列是空位，没有可以消除的牌。"}},
    };
    for (const Case& c : cases) {
        // A new deal for each digit; otherwise a card selected by one row would turn the next
        // digit into an attempt at a pair.
        deal({{{5, 0, 3}, {0, 0, 0}, {9, 1, 0}}}, {});
        layer->zone = "hand";
        std::vector<std::string> texts;
        for (const Spoken& s : after(c.key)) {
            EXPECT_TRUE(s.interrupt) << s.text;
            texts.push_back(s.text);
        }
        EXPECT_EQ(texts, c.said) << SDL_GetKeyName(c.key);
        EXPECT_EQ(layer->board_cursor, c.cell);
        EXPECT_EQ(layer->zone, "hand") << "a digit leaves the zone as it is";
        game.reset();
    }
    deal({}, {});
    // Only the digits 1 to 9 of the main row name cells. False leaves these keys for others to
    // handle.
    for (SDL_Keycode k : {SDLK_KP_1, SDLK_KP_5, SDLK_0})
        EXPECT_FALSE(layer->handle_key(key_down(k))) << SDL_GetKeyName(k);
}

TEST_F(KeyboardPlay, KArmsKeyModeOnlyWithAFullMeter) {
    GameLogic& g = deal({{{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {});
    struct Step {
        int meter;
        bool armed_before;
        std::string said;
        bool armed_after;
    };
    // The meter is checked before the toggle: at 5 an armed mode is switched off with the same
    // refusal, not with the sentence for turning it off. At 8 the key just toggles.
    const Step steps[] = {
        {5, false, "灵感值还没满，暂时不能用 KEY。现在是5，需要8。", false},
        {5, true, "灵感值还没满，暂时不能用 KEY。现在是5，需要8。", false},
        {8, false, "KEY 模式，开。回车消除光标所在的那张牌。", true},
        {8, true, "KEY 模式，关。回车消除光标所在的那张牌。", false},
    };
    for (const Step& s : steps) {
        g.inspiration = s.meter;
        layer->key_mode = s.armed_before;
        EXPECT_EQ(after(SDLK_k), std::vector<Spoken>{said(s.said)}) << s.meter;
        EXPECT_EQ(layer->key_mode, s.armed_after) << s.meter;
    }
    // The right mouse button arms it the same way; a KEY removal by the mouse ends it.
    send(press({5, 5}, SDL_BUTTON_RIGHT));
    // The last step left the meter at 8 and the mode off, so one right click is enough to arm it.
    EXPECT_TRUE(layer->key_mode);
    frame();
    click(at(0, 0)->rect.center());
    EXPECT_FALSE(layer->key_mode);
    EXPECT_EQ(at(0, 0), nullptr);
}

TEST_F(KeyboardPlay, ReadingKeysMayBeRepeatedAtOnce) {
    deal({{{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {4}, 7);
    const std::string status = "第2回合，普通模式。灵感0，共8。牌堆剩余7张，手牌1张。";
    // The board text ends with the full status, so a wrong turn or pile number fails here as well.
    const std::string board =
        "桌面三行三列。第1行：5、空、空。第2行：空、空、空。第3行：空、空、空。光标在第1行第1列。" +
        status;
    const std::pair<SDL_Keycode, std::string> keys[] = {
        {SDLK_i, board},
        {SDLK_p, status},
        {SDLK_j, "手牌 1 张：4。当前第1张，数字4。回车拿起。"},
        {SDLK_h, "桌面。第1行第1列，数字5"},
    };
    // The key is pressed twice with no wait between, and both readings must be heard: a reading
    // the player asks for again is not swallowed as a repeat.
    for (const auto& [k, text] : keys)
        EXPECT_EQ(after({k, k}), (std::vector<Spoken>{said(text), said(text)}))
            << SDL_GetKeyName(k);
    layer->zone = "info";
    EXPECT_EQ(after({SDLK_RETURN, SDLK_RETURN}), (std::vector<Spoken>{said(status), said(status)}));
    // Escape, M and F11 belong to the game controller.
    for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_m, SDLK_F11})
        EXPECT_FALSE(layer->handle_key(key_down(k))) << SDL_GetKeyName(k);
}

TEST_F(KeyboardPlay, WithoutAGameThePlayKeysChangeNothing) {
    start();
    // The state is set directly, without start_game, so game_logic is null while the play keys are
    // active. Every path below has to cope with that.
    game->state = GameState::PLAYING;
    layer->on_state_changed();
    for (SDL_Keycode k : {SDLK_d, SDLK_RETURN, SDLK_k}) {
        heard();
        EXPECT_TRUE(layer->handle_key(key_down(k))) << SDL_GetKeyName(k);
        EXPECT_TRUE(heard().empty()) << SDL_GetKeyName(k);
    }
    // The jump still names the cell, but the Enter that normally follows adds nothing, since there
    // is no game to act on.
    EXPECT_EQ(after(SDLK_5), std::vector<Spoken>{said("第2行第2列，空位")});
    press_key(SDLK_TAB);
    press_key(SDLK_TAB);
    EXPECT_EQ(heard_texts(), (std::vector<std::string>{"手牌。手牌是空的。按 D 抽牌。",
                                                       "牌堆，剩余0张。按回车抽三张。"}));
    EXPECT_EQ(layer->board_nav->describe_status(), "还没有开始对局。");
    EXPECT_EQ(layer->board_nav->describe_board(), "还没有开始对局。");
    EXPECT_EQ(layer->board_nav->cell_text(1, 1), "第2行第2列，空位");
    EXPECT_EQ(game->game_logic, nullptr);
}

// ---- Mouse and keyboard in one game --------------------------------------------------

// Every card of the game sits in one place at most, and none that was removed
// is anywhere.
void expect_no_card_lost_or_doubled(GameController& game, std::size_t total) {
    // Collects plain pointers from table, hand and pile, so that a card held twice appears twice
    // here but once in the set below.
    std::vector<const Card*> seen;
    for (const auto& row : game.game_logic->rows_list)
        for (const auto& c : row)
            if (c) seen.push_back(c.get());
    for (const auto& c : game.hand_cards) seen.push_back(c.get());
    for (const auto& c : game.game_logic->deck) seen.push_back(c.get());
    const std::set<const Card*> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), seen.size()) << "a card in two places";
    // A removed card is marked invisible; finding one here would mean that it was taken off the
    // screen but not out of play.
    for (const Card* c : unique) EXPECT_TRUE(c->is_visible) << "a removed card still in play";
    // Each elimination takes two cards and counts once, and each KEY takes one. With 5 cards left,
    // one pair and no KEY, 5 + 2 + 0 must give a total of 7.
    EXPECT_EQ(
        seen.size() +
            2 * static_cast<std::size_t>(game.game_logic->stat("cards_eliminated_this_game")) +
            static_cast<std::size_t>(game.game_logic->stat("key_used_this_game")),
        total)
        << "a card lost";
}

TEST_F(KeyboardPlay, ACardPlacedByKeyboardWhileTheMouseDragsIt) {
    deal({{{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {7, 2}, 3);
    const std::size_t total = 1 + 2 + 3;
    const CardPtr seven = game->hand_cards[0];
    // The mouse grabs the 7 and moves it; the keyboard picks the same card up.
    send(press(seven->rect.center()));
    const Point over = game->game_ui->cell_rect(2, 2).center();
    send(motion(over));
    frame();
    press_key(SDLK_TAB);
    press_key(SDLK_RETURN);
    ASSERT_EQ(game->game_ui->dragging_card, seven);
    ASSERT_EQ(layer->carrying_hand, 0);
    // The keyboard puts it down; the drag ends with it.
    heard();
    press_key(SDLK_5);
    EXPECT_EQ(at(1, 1), seven);
    EXPECT_EQ(game->game_ui->dragging_card, nullptr);
    EXPECT_FALSE(seven->is_dragging);
    const int turn = game->game_logic->turn;
    send(motion(game->game_ui->cell_rect(0, 1).center()));
    send(release(game->game_ui->cell_rect(0, 1).center()));
    frame();
    EXPECT_EQ(at(0, 1), nullptr) << "the release puts nothing down";
    EXPECT_EQ(at(2, 2), nullptr);
    EXPECT_EQ(at(1, 1), seven);
    EXPECT_EQ(seven->rect.topleft(),
              (Point{game->game_ui->cell_rect(1, 1).x + 2, game->game_ui->cell_rect(1, 1).y + 2}))
        << "laid out in its cell";
    EXPECT_EQ(game->game_logic->turn, turn);
    expect_no_card_lost_or_doubled(*game, total);
    // The other way round: the mouse takes the carried card and puts it down
    // first; the keyboard carries nothing any more, and its Enter puts nothing down.
    press_key(SDLK_TAB);
    press_key(SDLK_RETURN);
    ASSERT_EQ(layer->carrying_hand, 0);
    drag(game->hand_cards[0], 0, 2);
    EXPECT_TRUE(game->hand_cards.empty());
    EXPECT_FALSE(layer->carrying_hand);
    EXPECT_EQ(after(SDLK_4), (std::vector<Spoken>{said("第2行第1列，空位"),
                                                  said("第2行第1列是空位，没有可以消除的牌。")}));
    EXPECT_EQ(at(1, 0), nullptr);
    expect_no_card_lost_or_doubled(*game, total);
}

TEST_F(KeyboardPlay, ASelectionClearedByAClickIsClearedForTheKeyboardToo) {
    deal({{{4, 6, 0}, {4, 0, 0}, {0, 0, 0}}}, {8}, 3);
    const std::size_t total = 3 + 1 + 3;
    press_key(SDLK_1);
    ASSERT_EQ(layer->board_selected, (CellPos{0, 0}));
    const CardPtr four = at(0, 0);
    // The mouse clicks the lifted card twice: selected, then cancelled.
    click(four->rect.center());
    // The first click makes the lifted card the mouse's selection and this one cancels it, which
    // also has to end the keyboard's.
    click(four->rect.center());
    EXPECT_FALSE(four->is_dragging);
    EXPECT_FALSE(layer->board_selected) << "the next frame shows the keyboard no selection either";
    // The keyboard's next Enter starts a new pair instead of completing one.
    EXPECT_EQ(after(SDLK_2), (std::vector<Spoken>{said("第1行第2列，数字6"),
                                                  said("选中数字6。请选择另一张能配对的牌。")}));
    // 6 and the lower 4 make ten. Had the old selection survived, the key before would have paired
    // the 6 with the upper 4.
    EXPECT_EQ(after(SDLK_4),
              (std::vector<Spoken>{said("第2行第1列，数字4"), said("配对成功。灵感1，共8。"),
                                   queued("灵感1/8，桌面剩1张")}));
    EXPECT_EQ(at(0, 0), four) << "the card the mouse deselected stays";
    expect_no_card_lost_or_doubled(*game, total);
}

TEST_F(KeyboardPlay, ASelectedCardPairedByTheMouseAndItsCellRefilled) {
    deal({{{4, 6, 0}, {3, 0, 0}, {0, 0, 0}}}, {7}, 3);
    const std::size_t total = 3 + 1 + 3;
    press_key(SDLK_1);
    // The mouse pairs the keyboard's 4 with the 6, then drops the 7 into its cell.
    click(at(0, 0)->rect.center());
    // 4 and 6 make ten, so the pair empties the cell that board_selected still names.
    click(at(0, 1)->rect.center());
    ASSERT_EQ(at(0, 0), nullptr);
    // The 7 is chosen with care: with the 3 in the next row it makes ten. If the selection were
    // only a position, the Enter below would pair two cards the player did not choose.
    drag(game->hand_cards[0], 0, 0);
    ASSERT_EQ(at(0, 0)->value, 7);
    EXPECT_EQ(layer->board_nav->cell_text(0, 0), "第1行第1列，数字7") << "not the selected card";
    // The 7 was never chosen: no pair with it.
    EXPECT_EQ(after(SDLK_4),
              (std::vector<Spoken>{said("第2行第1列，数字3"), said("之前选中的牌已经不在了。")}));
    EXPECT_NE(at(0, 0), nullptr);
    EXPECT_NE(at(1, 0), nullptr);
    expect_no_card_lost_or_doubled(*game, total);
}

TEST_F(KeyboardPlay, AKeyboardPairTakesTheMouseSelectionAlong) {
    deal({{{4, 6, 0}, {5, 5, 0}, {0, 0, 0}}}, {}, 0);
    const CardPtr mouse_pick = at(0, 0);
    click(mouse_pick->rect.center());
    ASSERT_EQ(game->game_logic->selected_card, mouse_pick);
    // The keyboard selects the same card and deselects it: the mouse still holds it.
    press_key(SDLK_1);
    // Deselecting clears the keyboard's claim only; the card has to stay lifted as long as the
    // mouse selection holds it.
    press_key(SDLK_1);
    EXPECT_TRUE(mouse_pick->is_dragging);
    frame();
    // A keyboard pair elsewhere drops the mouse selection, and the card comes down.
    press_key(SDLK_4);
    // Completes the pair of fives. The mouse's own pick takes no part in it, yet its selection is
    // cleared as well.
    press_key(SDLK_5);
    EXPECT_EQ(game->game_logic->selected_card, nullptr);
    EXPECT_FALSE(mouse_pick->is_dragging);
    // Four cards were dealt, with no hand and no pile: two remain on the table and one pair
    // accounts for the others.
    expect_no_card_lost_or_doubled(*game, 4);
}

// ---- A result and the note it causes -------------------------------------------------

// A pair, a KEY removal or a placement that empties the table or ends the game,
// by keys and by mouse: its result is heard whole, and the note that follows
// it in the same event (the cleared table, the end screen) queues behind it.
TEST_F(KeyboardPlay, ANoteQueuesBehindTheResultThatCausedIt) {
    struct Case {
        const char* name;
        Table table;
        std::vector<int> hand;
        int pile;
        int inspiration;
        std::function<void()> act;
        std::function<std::vector<Spoken>(int turn)> said;
    };
    const auto keys = [this](std::vector<SDL_Keycode> ks) {
        return [this, ks] {
            for (SDL_Keycode k : ks) press_key(k);
        };
    };
    const auto clicks = [this](std::vector<std::pair<int, int>> cells, bool key_first = false) {
        return [this, cells, key_first] {
            if (key_first)
                send(press(at(cells[0].first, cells[0].second)->rect.center(), SDL_BUTTON_RIGHT));
            for (const auto& [r, c] : cells) click(at(r, c)->rect.center());
        };
    };
    const std::string cleared_20_0 = "桌面已清空，牌堆还剩20张、手上0张；全部打完才算胜利。";
    const std::vector<Case> cases = {
        {"a keyboard pair empties the table",
         {{{4, 6, 0}, {0, 0, 0}, {0, 0, 0}}},
         {},
         20,
         0,
         keys({SDLK_1, SDLK_2}),
         [&](int) {
             return std::vector<Spoken>{
                 said("第1行第1列，数字4"), said("选中数字4。请选择另一张能配对的牌。"),
                 said("第1行第2列，数字6"), said("配对成功。灵感1，共8。"),
                 queued(cleared_20_0),      queued("灵感1/8，桌面剩0张")};
         }},
        {"a keyboard KEY removal empties the table",
         {{{0, 0, 0}, {0, 7, 0}, {0, 0, 0}}},
         {},
         20,
         8,
         keys({SDLK_k, SDLK_5}),
         [&](int) {
             return std::vector<Spoken>{said("KEY 模式，开。回车消除光标所在的那张牌。"),
                                        said("第2行第2列，数字7"), said("用 KEY 消除了数字7。"),
                                        queued(cleared_20_0), queued("灵感0/8，桌面剩0张")};
         }},
        {"a mouse pair empties the table",
         {{{0, 0, 0}, {5, 0, 5}, {0, 0, 0}}},
         {},
         20,
         0,
         clicks({{1, 0}, {1, 2}}),
         [&](int) {
             return std::vector<Spoken>{said("选中数字5。"), said("配对成功。灵感1，共8。"),
                                        queued(cleared_20_0)};
         }},
        {"a mouse KEY removal empties the table",
         {{{0, 0, 3}, {0, 0, 0}, {0, 0, 0}}},
         {},
         20,
         8,
         clicks({{0, 2}}, /*key_first=*/true),
         [&](int) {
             return std::vector<Spoken>{said("KEY 模式，开。回车消除光标所在的那张牌。"),
                                        said("用 KEY 消除了数字3。"), queued(cleared_20_0)};
         }},
        {"the last pair by keys wins",
         {{{0, 0, 0}, {0, 0, 0}, {2, 8, 0}}},
         {},
         0,
         0,
         keys({SDLK_7, SDLK_8}),
         [&](int turn) {
             return std::vector<Spoken>{said("第3行第1列，数字2"),
                                        said("选中数字2。请选择另一张能配对的牌。"),
                                        said("第3行第2列，数字8"),
                                        said("配对成功。灵感1，共8。"),
                                        said(fmt("胜利！用了%d个回合。", turn)),
                                        queued(fmt("胜利！第%d回合完成。", turn)),
                                        queued("灵感1/8，桌面剩0张，牌堆已空")};
         }},
        {"the last pair by mouse wins",
         {{{9, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
         {},
         0,
         0,
         clicks({{0, 0}, {2, 2}}),
         [&](int turn) {
             return std::vector<Spoken>{said("选中数字9。"), said("配对成功。灵感1，共8。"),
                                        said(fmt("胜利！用了%d个回合。", turn)),
                                        queued(fmt("胜利！第%d回合完成。", turn))};
         }},
        {"the last card placed loses",
         {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
         {2},
         0,
         0,
         keys({SDLK_TAB, SDLK_RETURN, SDLK_2}),
         [&](int turn) {
             return std::vector<Spoken>{
                 said("手牌。手牌 1 张：2。当前第1张，数字2。回车拿起。"),
                 said("拿起数字2。用方向键选择桌面位置，回车放下。"),
                 said("第1行第2列，空位"),
                 said("放下数字2。第1行第2列，数字2"),
                 said(fmt("失败。牌堆和手牌都空了，桌面上的牌也无法再配对。用了%d个回合。", turn)),
                 queued(fmt("失败。第%d回合完成。", turn)),
                 queued("灵感0/8，桌面剩2张，牌堆已空")};
         }},
        // A draw onto an empty table follows no result: its note interrupts,
        // also right after a pair in the same frame.
        {"a draw after a pair",
         {{{4, 6, 0}, {0, 0, 0}, {0, 0, 0}}},
         {},
         20,
         0,
         keys({SDLK_1, SDLK_2, SDLK_d}),
         [&](int) {
             return std::vector<Spoken>{
                 said("第1行第1列，数字4"),
                 said("选中数字4。请选择另一张能配对的牌。"),
                 said("第1行第2列，数字6"),
                 said("配对成功。灵感1，共8。"),
                 queued(cleared_20_0),
                 queued("灵感1/8，桌面剩0张"),
                 said("桌面已清空，牌堆还剩17张、手上3张；全部打完才算胜利。"),
                 said("抽到 3 张牌。手牌 3 张：1、1、1。当前第1张，数字1。回车拿起。")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameLogic& g = deal(c.table, c.hand, c.pile);
        g.inspiration = c.inspiration;
        frame();  // the meter as it stands is no news
        wait();
        heard();
        c.act();
        EXPECT_EQ(heard(), c.said(game->game_logic->turn));
        game.reset();
    }
}

// ---- What the mouse changes, the keyboard follows ---------------------------------------

TEST_F(KeyboardPlay, ACarriedCardFollowsWhatTheMouseDoesWithTheHand) {
    struct Case {
        const char* name;
        std::function<void()> mouse;
        // Enter on the empty cell 3,3 afterwards.
        std::vector<Spoken> said;
        int placed;  // the value now on 3,3, or 0
    };
    const std::vector<Case> cases = {
        {"the mouse puts the carried card down",
         [&] { drag(game->hand_cards[1], 0, 1); },
         {said("第3行第3列是空位，没有可以消除的牌。")},
         0},
        {"the mouse takes the carried card and drops it back",
         [&] {
             const Point from = game->hand_cards[1]->rect.center();
             send(press(from));
             send(motion({from.x + 200, from.y}));
             send(release({from.x + 200, from.y}));
             frame();
         },
         {said("第3行第3列是空位，没有可以消除的牌。")},
         0},
        {"the mouse draws a new hand",
         [&] { click(game->game_ui->deck_rect().center()); },
         {said("第3行第3列是空位，没有可以消除的牌。")},
         0},
        {"the mouse puts another card down first",
         [&] { drag(game->hand_cards[0], 0, 1); },
         {said("放下数字6。第3行第3列，数字6"), queued("灵感0/8，桌面剩3张")},
         6},
        {"the mouse puts a card after it down",
         [&] { drag(game->hand_cards[2], 0, 1); },
         {said("放下数字6。第3行第3列，数字6"), queued("灵感0/8，桌面剩3张")},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deal({{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {3, 6, 2});
        press_key(SDLK_TAB);
        press_key(SDLK_RIGHT);
        press_key(SDLK_RETURN);
        ASSERT_EQ(layer->carrying_hand, 1);
        c.mouse();
        layer->board_cursor = {2, 2};
        EXPECT_EQ(after(SDLK_RETURN), c.said);
        if (c.placed)
            EXPECT_EQ(at(2, 2)->value, c.placed);
        else
            EXPECT_EQ(at(2, 2), nullptr);
        EXPECT_FALSE(layer->carrying_hand);
        game.reset();
    }
}

TEST_F(KeyboardPlay, TheHandCursorMovesFromWhereItWasSpokenAfterTheHandShrank) {
    struct Case {
        const char* name;
        std::function<void()> place_the_last_card;
    };
    const std::vector<Case> cases = {
        {"placed by keys",
         [this] {
             after({SDLK_RETURN, SDLK_2});
         }},
        {"placed by mouse", [this] { drag(game->hand_cards[2], 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deal({{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {4, 6, 9});
        press_key(SDLK_TAB);
        press_key(SDLK_LEFT);
        ASSERT_EQ(layer->hand_cursor, 2);
        c.place_the_last_card();
        ASSERT_EQ(game->hand_cards.size(), 2u);
        EXPECT_EQ(layer->hand_cursor, 1);
        layer->zone = "board";
        EXPECT_EQ(after(SDLK_TAB),
                  std::vector<Spoken>{said("手牌。手牌 2 张：4、6。当前第2张，数字6。回车拿起。")});
        EXPECT_EQ(after(SDLK_UP), std::vector<Spoken>{said("第1张，数字4。")});
        EXPECT_EQ(after(SDLK_DOWN), std::vector<Spoken>{said("第2张，数字6。")});
        game.reset();
    }
}

// ---- A whole game by keys -------------------------------------------------------------

// Plays a seeded normal game to its end with the keys alone and checks, after
// every key, what the player heard against what that key must say.
class KeyboardGame : public KeyboardPlay {
  protected:
    std::string cell(int r, int c) {
        const CardPtr& card = game->game_logic->rows_list[r][c];
        return card ? fmt("第%d行第%d列，数字%d", r + 1, c + 1, card->value)
                    : fmt("第%d行第%d列，空位", r + 1, c + 1);
    }
    SDL_Keycode digit(int r, int c) { return static_cast<SDL_Keycode>(SDLK_1 + r * 3 + c); }
    int on_table() {
        int n = 0;
        for (const auto& row : game->game_logic->rows_list)
            for (const auto& c : row) n += c != nullptr;
        return n;
    }
    std::string summary() {
        const GameLogic& g = *game->game_logic;
        std::string s = fmt("灵感%d/8", g.inspiration);
        if (g.inspiration >= 8) s += "，KEY 已就绪";
        s += fmt("，桌面剩%d张", on_table());
        if (g.deck.empty()) s += "，牌堆已空";
        return s;
    }
    // What the game-over check says after a change: the settlement with the
    // end screen queued behind it, or the cleared-table notice (queued behind
    // the result of a pair or KEY removal), or nothing.
    std::vector<Spoken> game_over_texts(bool after_result = false) {
        const GameLogic& g = *game->game_logic;
        if (game->state == GameState::WIN)
            return {said(fmt("胜利！用了%d个回合。", g.turn)),
                    queued(fmt("胜利！第%d回合完成。", g.turn))};
        if (game->state == GameState::LOSE) return {};  // not expected in a won game
        if (on_table() == 0) {
            const std::string note =
                fmt("桌面已清空，牌堆还剩%d张、手上%d张；全部打完才算胜利。",
                    static_cast<int>(g.deck.size()), static_cast<int>(game->hand_cards.size()));
            return {after_result ? queued(note) : said(note)};
        }
        return {};
    }
    // One key and a frame, as the main loop runs them; achievement pop-ups
    // are set aside, to be checked at the end.
    std::vector<Spoken> step(SDL_Keycode k) {
        wait();
        heard();
        press_key(k);
        std::vector<Spoken> out = heard();
        frame();
        for (Spoken& s : heard()) {
            if (s.text.rfind("成就解锁。", 0) == 0)
                unlocked.push_back(s.text);
            else
                out.push_back(s);
        }
        return out;
    }
    void expect_step(SDL_Keycode k, const std::function<std::vector<Spoken>()>& want) {
        const std::vector<Spoken> got = step(k);
        EXPECT_EQ(got, want()) << "after " << SDL_GetKeyName(k) << " at turn "
                               << game->game_logic->turn;
        ++keys;
    }

    // The KEY-ready sentence the next frame adds when this step filled the meter.
    std::vector<Spoken> ready_if(bool filled) {
        // Only the step that crosses the threshold adds it. A meter that was already full has had
        // its sentence and stays quiet.
        if (!filled) return {};
        return {queued("KEY 已就绪。按 K 开启 KEY 模式，回车消除一张牌。")};
    }

    void pair(int r1, int c1, int r2, int c2) {
        const int first = game->game_logic->rows_list[r1][c1]->value;
        const std::string text1 = cell(r1, c1), text2 = cell(r2, c2);
        expect_step(digit(r1, c1), [&] {
            return std::vector<Spoken>{said(text1),
                                       said(fmt("选中数字%d。请选择另一张能配对的牌。", first))};
        });
        const bool before_full = game->game_logic->inspiration >= 8;
        const std::vector<Spoken> got = step(digit(r2, c2));
        ++keys;
        const GameLogic& g = *game->game_logic;
        std::vector<Spoken> want{said(text2), said(fmt("配对成功。灵感%d，共8。", g.inspiration))};
        for (const Spoken& s : game_over_texts(true)) want.push_back(s);
        want.push_back(queued(summary()));
        if (game->state == GameState::PLAYING)
            for (const Spoken& s : ready_if(!before_full && g.inspiration >= 8)) want.push_back(s);
        EXPECT_EQ(got, want) << "pair at turn " << g.turn;
        ++pairs;
    }
    void place(std::size_t hand_index, int r, int c) {
        // Tab to the hand, walk to the card, pick it up, put it down by digit.
        expect_step(SDLK_TAB, [&] {
            return std::vector<Spoken>{said("手牌。" + layer->board_nav->describe_hand())};
        });
        while (layer->hand_cursor != static_cast<int>(hand_index)) {
            const std::size_t next =
                (static_cast<std::size_t>(layer->hand_cursor) + 1) % game->hand_cards.size();
            const int v = game->hand_cards[next]->value;
            expect_step(SDLK_RIGHT, [&] {
                return std::vector<Spoken>{
                    said(fmt("第%d张，数字%d。", static_cast<int>(next) + 1, v))};
            });
        }
        const int v = game->hand_cards[hand_index]->value;
        expect_step(SDLK_RETURN, [&] {
            return std::vector<Spoken>{
                said(fmt("拿起数字%d。用方向键选择桌面位置，回车放下。", v))};
        });
        const std::string target = cell(r, c);
        expect_step(digit(r, c), [&] {
            std::vector<Spoken> want{said(target), said(fmt("放下数字%d。%s", v, cell(r, c)))};
            for (const Spoken& s : game_over_texts()) want.push_back(s);
            want.push_back(queued(summary()));
            return want;
        });
        ++placed;
    }
    void key_remove(int r, int c) {
        expect_step(SDLK_k, [] {
            return std::vector<Spoken>{said("KEY 模式，开。回车消除光标所在的那张牌。")};
        });
        const int v = game->game_logic->rows_list[r][c]->value;
        const std::string target = cell(r, c);
        expect_step(digit(r, c), [&] {
            std::vector<Spoken> want{said(target), said(fmt("用 KEY 消除了数字%d。", v))};
            for (const Spoken& s : game_over_texts(true)) want.push_back(s);
            want.push_back(queued(summary()));
            return want;
        });
        ++key_removals;
    }
    void draw() {
        const int deck = static_cast<int>(game->game_logic->deck.size());
        const std::vector<Spoken> got = step(SDLK_d);
        ++keys;
        std::vector<Spoken> want;
        if (deck == 0) {
            want.push_back(said("牌堆已经空了。"));
            for (const Spoken& s : game_over_texts()) want.push_back(s);
        } else {
            for (const Spoken& s : game_over_texts()) want.push_back(s);
            want.push_back(said(fmt("抽到 %d 张牌。%s", static_cast<int>(game->hand_cards.size()),
                                    layer->board_nav->describe_hand())));
        }
        EXPECT_EQ(got, want) << "draw at turn " << game->game_logic->turn;
        ++draws;
    }

    // The mouse strategy of the game-flow tests, played with the keys.
    void play_one() {
        // Makes one move and returns, so each call looks at the new position. Pairs on the table
        // come first, then placements that prepare a pair, then KEY, a draw, and a placement
        // without a partner.
        GameLogic& g = *game->game_logic;
        std::vector<std::pair<int, int>> taken, free;
        // Fills both lists row by row, so the first free cell is the topmost and, within its row,
        // the leftmost. The choice is fixed, which keeps the seeded game repeatable.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) (g.rows_list[r][c] ? taken : free).push_back({r, c});
        auto val = [&](std::pair<int, int> p) { return g.rows_list[p.first][p.second]->value; };
        // j starts after i so that no card is compared with itself, which would always match as an
        // equal number.
        for (std::size_t i = 0; i < taken.size(); ++i)
            for (std::size_t j = i + 1; j < taken.size(); ++j)
                if (GameLogic::can_match(val(taken[i]), val(taken[j])))
                    return pair(taken[i].first, taken[i].second, taken[j].first, taken[j].second);
        // A copy, so the loops do not depend on the live hand, which a placement changes.
        const std::vector<CardPtr> hand = game->hand_cards;
        if (!free.empty()) {
            for (std::size_t h = 0; h < hand.size(); ++h)
                for (const auto& t : taken)
                    if (GameLogic::can_match(hand[h]->value, val(t)))
                        return place(h, free[0].first, free[0].second);
            // Two partners in the hand need two free cells, because both must lie on the table to
            // be paired. This call places one; a later call can then match the other against it.
            if (free.size() >= 2)
                for (std::size_t i = 0; i < hand.size(); ++i)
                    for (std::size_t j = i + 1; j < hand.size(); ++j)
                        if (GameLogic::can_match(hand[i]->value, hand[j]->value))
                            return place(i, free[0].first, free[0].second);
        }
        // Reached only when no pair is in sight, so the meter is spent just to break a deadlock.
        if (g.inspiration >= 8 && !taken.empty())
            return key_remove(taken[0].first, taken[0].second);
        if (!g.deck.empty()) return draw();
        // The pile is empty here, so any card goes down to make room for progress.
        if (!hand.empty() && !free.empty()) return place(0, free[0].first, free[0].second);
        draw();
    }

    std::vector<std::string> unlocked;
    // Counted by the test itself and compared at the end with the game's own statistics.
    int keys = 0, pairs = 0, placed = 0, key_removals = 0, draws = 0;
};

TEST_F(KeyboardGame, ASeededNormalGameIsWonByKeysAloneWithEveryStepSpoken) {
    default_rng().seed(1);
    start();
    heard();
    // From the menu by keyboard: the opening draw's notice, the introduction
    // and, queued, the table.
    const std::vector<Spoken> opening = step(SDLK_RETURN);
    ASSERT_EQ(game->state, GameState::PLAYING);
    ASSERT_EQ(opening.size(), 3u);
    EXPECT_EQ(opening[0], said("桌面已清空，牌堆还剩51张、手上3张；全部打完才算胜利。"));
    EXPECT_EQ(opening[1].text.rfind("开始普通模式。", 0), 0u);
    EXPECT_EQ(opening[2], queued(layer->board_nav->describe_board()));
    for (int i = 0; i < 3000 && game->state == GameState::PLAYING && !HasFailure(); ++i) play_one();
    ASSERT_EQ(game->state, GameState::WIN) << "after " << keys << " keys";
    EXPECT_TRUE(game->game_logic->deck.empty());
    EXPECT_TRUE(game->hand_cards.empty());
    EXPECT_EQ(on_table(), 0);
    EXPECT_EQ(game->achievement_manager.stats.normal_games_won, 1);
    EXPECT_EQ(game->game_logic->stat("cards_eliminated_this_game"), pairs);
    EXPECT_EQ(game->game_logic->stat("key_used_this_game"), key_removals);
    EXPECT_GE(pairs, 10);
    EXPECT_GT(placed, 0);
    EXPECT_GT(draws, 0);
    // The pop-ups of the achievements earned on the way were each announced once.
    EXPECT_EQ(
        std::count(unlocked.begin(), unlocked.end(), "成就解锁。熟能生巧，累计消除 10 次牌。"), 1);
    // The end screen has the focus, with the result first.
    EXPECT_EQ(layer->focus->current()->label, fmt("胜利！第%d回合完成。", game->game_logic->turn));
}

}  // namespace
}  // namespace quillbrook::testing
