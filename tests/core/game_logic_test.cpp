/*
 * Plays GameLogic directly, without a screen or controller: the fixture builds engines, cards come
 * from the deck or are set onto the table by hand, and the tests then read the engine's public
 * fields. Sounds go to a recorder and achievements to a store in a scratch folder, so side effects
 * can be counted along with results. Engines made within one test share that store, the recorder
 * and the settings, so their sounds and totals add up. The last test plays long games in both
 * modes and checks that turns, removals and KEY uses still agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/logging.h"
#include "core/game_logic.h"
#include "platform/clock.h"
#include "tests/support/fake_audio.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

class Engine : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse, so the folder is there before
    // the achievement store takes its path and outlives the store.
    testing::TempDir dir;
    AchievementManager achievements{dir.file("achievements.json")};
    testing::RecordingAudio audio;
    GameSettings settings;
    // The fixed seed makes the deals repeatable, so a failing run can be played again.
    Rng rng{12345};

    std::unique_ptr<GameLogic> make(GameMode mode = GameMode::NORMAL) {
        return std::make_unique<GameLogic>(achievements, audio, settings, mode, rng);
    }
    // Puts a new card of `value` straight onto the table at a cell, laid out
    // where the game screen would draw it.
    CardPtr put(GameLogic& g, int value, int row, int col) {
        auto card = std::make_shared<Card>(value);
        // Columns move x and rows move y, 120 apart: cell (2, 1) gives a rect at (220, 320) with
        // its centre at (250, 365). The explosion checks depend on these positions.
        card->rect = Rect{100 + col * 120, 80 + row * 120, 60, 90};
        // Writing the cell directly skips try_place_card: nothing flips, no sound is recorded, and
        // a card already there would be replaced. The deck keeps its full count, since this card
        // never came from it.
        g.rows_list[row][col] = card;
        return card;
    }
};

TEST_F(Engine, NewGames) {
    auto g = make();
    ASSERT_EQ(g->deck.size(), 54u);
    std::map<int, int> counts;
    for (const auto& c : g->deck) ++counts[c->value];
    // Nine values with six cards each account for all 54, so no other value can be in the deck.
    for (int v = 1; v <= 9; ++v) EXPECT_EQ(counts[v], 6) << v;
    EXPECT_EQ(g->remaining_deck_visible_count, 54);
    EXPECT_EQ(g->turn, 1);
    EXPECT_EQ(g->inspiration, 0);
    EXPECT_EQ(g->max_inspiration, 8);
    EXPECT_TRUE(g->explosions.empty());
    EXPECT_EQ(g->selected_card, nullptr);
    for (const auto& row : g->rows_list)
        for (const auto& cell : row) EXPECT_EQ(cell, nullptr);
    for (const char* key : {"key_used_this_game", "cards_eliminated_this_game", "miss_pairing_this_game"})
        EXPECT_EQ(g->stats.at(key), 0);
    EXPECT_TRUE(audio.sounds.empty());

    auto e = make(GameMode::ENDLESS);
    EXPECT_EQ(e->deck.size(), 30u);
    EXPECT_EQ(e->remaining_deck_visible_count, 30);
    // The make-up of an endless pile is not fixed, so only its size and the range of its values
    // are checked.
    for (const auto& c : e->deck) EXPECT_TRUE(c->value >= 1 && c->value <= 9);
    EXPECT_EQ(e->mode, GameMode::ENDLESS);
}

TEST_F(Engine, DrawingEmptiesANormalPileAndRefillsAnEndlessOne) {
    auto g = make();
    for (int i = 0; i < 53; ++i) ASSERT_NE(g->draw_card(), nullptr);
    EXPECT_EQ(g->remaining_deck_visible_count, 1);
    EXPECT_NE(g->draw_card(), nullptr);
    EXPECT_EQ(g->remaining_deck_visible_count, 0);
    // Drawing from an empty normal pile gives null, and the visible count stays at 0 instead of
    // going to -1.
    EXPECT_EQ(g->draw_card(), nullptr);
    EXPECT_EQ(g->remaining_deck_visible_count, 0);

    auto e = make(GameMode::ENDLESS);
    for (int i = 0; i < 30; ++i) e->draw_card();
    // The refill waits for the next draw: the thirtieth card leaves the pile empty, then draw 31
    // brings in 30 new cards and takes one, leaving 29.
    EXPECT_TRUE(e->deck.empty());
    EXPECT_NE(e->draw_card(), nullptr);
    EXPECT_EQ(e->deck.size(), 29u);
    EXPECT_EQ(e->remaining_deck_visible_count, 29);
    EXPECT_TRUE(audio.sounds.empty()) << "drawing plays nothing";
}

TEST_F(Engine, PlacingFlipsAndSoundsOnlyOnAFreeCell) {
    auto g = make();
    auto a = g->draw_card(), b = g->draw_card();
    EXPECT_TRUE(g->try_place_card(a, 1, 2));
    EXPECT_TRUE(a->is_flipping);
    EXPECT_EQ(g->rows_list[1][2], a);
    // A refused card is left as it was, neither flipping nor heard, so the same card can still be
    // placed elsewhere below.
    EXPECT_FALSE(g->try_place_card(b, 1, 2));
    EXPECT_FALSE(b->is_flipping);
    EXPECT_EQ(audio.sounds, std::vector<std::string>{"card_place"});
    // Changed after the engine was made, and still obeyed: the setting is looked up when a sound
    // is due, not copied at the start.
    settings.sound_enabled = false;
    EXPECT_TRUE(g->try_place_card(b, 0, 0));
    EXPECT_EQ(audio.sounds.size(), 1u);
}

TEST_F(Engine, PairRule) {
    // Two cards match when they are equal or add up to ten. 4 and 4 pass as equals although they
    // make 8; 2 and 9 make 11 and fail.
    const std::tuple<int, int, bool> cases[] = {{5, 5, true}, {3, 7, true}, {9, 1, true}, {4, 4, true},
                                                {2, 9, false}, {5, 6, false}, {1, 1, true}, {8, 2, true}};
    for (auto [a, b, ok] : cases) EXPECT_EQ(GameLogic::can_match(a, b), ok) << a << "," << b;
}

TEST_F(Engine, MouseSelectionCancelsAndMisses) {
    auto g = make();
    // 2 and 9 differ and make 11, so choosing one after the other is a miss.
    auto two = put(*g, 2, 0, 0), nine = put(*g, 9, 0, 1);
    EXPECT_EQ(g->select_card(two).kind, SelectResult::Kind::Selected);
    EXPECT_TRUE(two->is_dragging);
    EXPECT_EQ(g->select_card(two).kind, SelectResult::Kind::Cancelled);
    EXPECT_FALSE(two->is_dragging);
    EXPECT_EQ(g->selected_card, nullptr);

    g->select_card(two);
    // A miss is counted and clears the selection, but both cards stay in their cells.
    EXPECT_EQ(g->select_card(nine).kind, SelectResult::Kind::Failed);
    EXPECT_EQ(g->stat("miss_pairing_this_game"), 1);
    EXPECT_EQ(g->selected_card, nullptr);
    EXPECT_FALSE(two->is_dragging);
    EXPECT_EQ(g->rows_list[0][0], two);
    EXPECT_EQ(g->rows_list[0][1], nine);
    EXPECT_TRUE(g->explosions.empty());
}

TEST_F(Engine, RemovingAPairRecordsEverything) {
    auto g = make();
    auto three = put(*g, 3, 0, 0), seven = put(*g, 7, 2, 1);
    // One pixel off the grid makes both sums odd, which pins the rounding of the midpoint: (130 +
    // 251) / 2 gives 190 and (125 + 366) / 2 gives 245, each half dropped.
    seven->rect = Rect{221, 321, 60, 90};  // centres (130, 125) and (251, 366)
    g->select_card(three);
    const SelectResult r = g->select_card(seven);
    ASSERT_EQ(r.kind, SelectResult::Kind::Paired);
    ASSERT_TRUE(r.pair);
    EXPECT_EQ(r.pair->event, GameEvent::CARD_ELIMINATED);
    EXPECT_EQ(r.pair->pos1, (CellPos{0, 0}));
    EXPECT_EQ(r.pair->pos2, (CellPos{2, 1}));
    EXPECT_EQ(r.pair->center, (Point{190, 245}));
    EXPECT_EQ(g->rows_list[0][0], nullptr);
    EXPECT_EQ(g->rows_list[2][1], nullptr);
    EXPECT_FALSE(three->is_visible);
    EXPECT_FALSE(seven->is_visible);
    EXPECT_FALSE(three->is_dragging);
    ASSERT_EQ(g->explosions.size(), 1u);
    EXPECT_EQ(g->explosions[0].center, (Point{190, 245}));
    EXPECT_EQ(g->inspiration, 1);
    // Counts pairs, not cards: two cards left the table and the figure rose by one.
    EXPECT_EQ(g->stat("cards_eliminated_this_game"), 1);
    EXPECT_EQ(achievements.stats.total_eliminate, 1);
    EXPECT_EQ(audio.sounds, std::vector<std::string>{"card_eliminate"});
    EXPECT_EQ(g->turn, 1) << "the engine never advances the turn itself";
}

TEST_F(Engine, PairingWithSameOrMissingCards) {
    auto g = make();
    auto five = put(*g, 5, 1, 1);
    auto off_table = std::make_shared<Card>(5);
    logging::ScopedCapture cap;
    // The same card twice is turned away first, with no warning and no miss; the single log line
    // expected below belongs to the next call.
    EXPECT_FALSE(g->_try_eliminate(five, five));
    EXPECT_EQ(g->stat("miss_pairing_this_game"), 0);
    g->select_card(five);
    // The values match, 5 and 5, so the attempt gets as far as looking up the cells and fails
    // there. The card that is not on the table is reported as -1, and no miss is counted because
    // the pair itself was valid.
    EXPECT_FALSE(g->_try_eliminate(off_table, five)) << "keyboard pairing with its own selection";
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"WARNING:root:消除失败：找不到牌的位置 c1=-1 c2=1"});
    EXPECT_EQ(g->selected_card, nullptr) << "every attempt past the same-card check drops the mouse selection";
    EXPECT_FALSE(five->is_dragging);
    EXPECT_EQ(g->stat("miss_pairing_this_game"), 0);
    EXPECT_EQ(g->rows_list[1][1], five);
}

TEST_F(Engine, TheMeterFillsOnceAndSoundsTheChargeOnce) {
    auto g = make();
    // One short of full, so the first pair tips the meter over and the second meets it already
    // full.
    g->inspiration = 7;
    auto a = put(*g, 4, 0, 0), b = put(*g, 6, 0, 1), c = put(*g, 1, 1, 0), d = put(*g, 9, 1, 1);
    ASSERT_TRUE(g->_try_eliminate(a, b));
    EXPECT_EQ(g->inspiration, 8);
    EXPECT_TRUE(g->key_effect_active);
    EXPECT_TRUE(g->key_charged_sound_played);
    // At the cap a pair is still removed, but the meter stays at 8 and the charge sound is not
    // repeated.
    ASSERT_TRUE(g->_try_eliminate(c, d));
    EXPECT_EQ(g->inspiration, 8);
    g->update();
    EXPECT_EQ(std::count(audio.sounds.begin(), audio.sounds.end(), "key_charge"), 1);

    // Filled with sounds off: switching them on later plays nothing.
    auto h = make();
    h->inspiration = 7;
    settings.sound_enabled = false;
    auto e = put(*h, 2, 0, 0), f = put(*h, 8, 0, 1);
    ASSERT_TRUE(h->_try_eliminate(e, f));
    settings.sound_enabled = true;
    // The recorder still holds what the first engine played, so it is emptied to leave only what
    // update() adds.
    audio.sounds.clear();
    h->update();
    EXPECT_TRUE(audio.sounds.empty());
    EXPECT_TRUE(h->key_effect_active);
}

TEST_F(Engine, KeyRemoval) {
    auto g = make();
    auto card = put(*g, 6, 2, 2);
    g->inspiration = 7;
    EXPECT_FALSE(g->use_key(card));
    g->inspiration = 8;
    // Setting the meter by hand bypasses the pairing that raises these flags. They are raised here
    // so that use_key has something to reset.
    g->key_effect_active = g->key_charged_sound_played = true;
    // Cards are found by identity, not value: another 6 is not the one on the table. The failed
    // attempt costs nothing, so the meter is still full for the real one.
    EXPECT_FALSE(g->use_key(std::make_shared<Card>(6)));
    EXPECT_EQ(g->inspiration, 8);
    const auto r = g->use_key(card);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pos1, (CellPos{2, 2}));
    // KEY takes a single card, so the record has no second position.
    EXPECT_FALSE(r->pos2);
    EXPECT_EQ(g->rows_list[2][2], nullptr);
    EXPECT_FALSE(card->is_visible);
    EXPECT_EQ(g->inspiration, 0);
    EXPECT_FALSE(g->key_effect_active);
    EXPECT_FALSE(g->key_charged_sound_played);
    EXPECT_EQ(g->stat("key_used_this_game"), 1);
    EXPECT_EQ(achievements.stats.key_used, 1);
    ASSERT_EQ(g->explosions.size(), 1u);
    EXPECT_EQ(g->explosions[0].center, card->rect.center());
    EXPECT_EQ(audio.sounds, std::vector<std::string>{"key_use"});
    EXPECT_EQ(g->turn, 1);
    // With the meter at 0, a later update must not raise the flags again.
    g->update();
    EXPECT_FALSE(g->key_effect_active);
    EXPECT_FALSE(g->key_charged_sound_played);
}

TEST_F(Engine, KeyRemovalOfTheSelectedCardDropsTheSelection) {
    auto g = make();
    auto selected = put(*g, 3, 0, 0), other = put(*g, 4, 0, 1);
    g->select_card(selected);
    g->inspiration = 8;
    ASSERT_TRUE(g->use_key(selected));
    EXPECT_EQ(g->selected_card, nullptr);
    EXPECT_FALSE(selected->is_dragging);
    // Another card's KEY removal leaves the selection alone.
    g->select_card(other);
    // The first KEY use spent the whole meter, so it has to be filled again.
    g->inspiration = 8;
    auto third = put(*g, 5, 1, 1);
    ASSERT_TRUE(g->use_key(third));
    EXPECT_EQ(g->selected_card, other);
}

TEST_F(Engine, TurnsReportToTheStoreOnlyInEndlessGames) {
    auto g = make();
    EXPECT_EQ(g->next_turn().turn, 2);
    EXPECT_EQ(achievements.stats.endless_turns, 0);
    auto e = make(GameMode::ENDLESS);
    const TurnRecord t = e->next_turn();
    EXPECT_EQ(t.event, GameEvent::TURN_INCREMENT);
    EXPECT_EQ(t.turn, 2);
    // The store receives the turn number, not the number of calls: one next_turn() takes the game
    // from turn 1 to 2, and 2 is what is stored.
    EXPECT_EQ(achievements.stats.endless_turns, 2);
}

TEST_F(Engine, UpdateDropsFinishedBurstsInOrder) {
    clock::ScopedFakeWallClock wall;
    auto g = make();
    g->explosions.emplace_back(Point{1, 1});
    wall.now += 0.3;
    g->explosions.emplace_back(Point{2, 2});
    g->explosions.emplace_back(Point{3, 3});
    // At this point the first burst is 0.55 seconds old and the other two 0.25, so only the first
    // has run out.
    wall.now += 0.25;
    g->update();
    ASSERT_EQ(g->explosions.size(), 2u);
    EXPECT_EQ(g->explosions[0].center, (Point{2, 2}));
    EXPECT_EQ(g->explosions[1].center, (Point{3, 3}));
}

// A seeded game played move by move the way the controller drives the engine:
// a hand of three, each card onto the first free cell, then every pair found
// removed, KEY used on a full meter; the turn counts every hand, placement and
// pair, and no card is ever lost or duplicated.
TEST_F(Engine, ASeededGameKeepsItsInvariants) {
    for (GameMode mode : {GameMode::NORMAL, GameMode::ENDLESS}) {
        auto g = make(mode);
        int expected_turn = 1, removed = 0, keys = 0;
        // The limit is for endless games, whose pile never runs out. A normal game draws three
        // cards a round and ends after 18 rounds.
        for (int round = 0; round < 200; ++round) {
            std::vector<CardPtr> hand;
            for (int i = 0; i < 3; ++i)
                if (auto c = g->draw_card()) hand.push_back(c);
            g->next_turn();
            ++expected_turn;
            for (auto& c : hand) {
                bool placed = false;
                // Numbers the cells row by row: cell 5 is row 1, column 2.
                for (int cell = 0; cell < 9 && !placed; ++cell)
                    if (g->try_place_card(c, cell / 3, cell % 3)) placed = true;
                // On a full table the rest of the hand is dropped. Those cards are neither on the
                // table nor removed, which is why the final sum is checked as at most 54.
                if (!placed) break;
                g->next_turn();
                ++expected_turn;
            }
            bool paired = true;
            // Each removal changes the table, so the search starts over from the first cell. It
            // ends because every pass that finds a pair takes two cards away.
            while (paired) {
                paired = false;
                for (int i = 0; i < 9 && !paired; ++i)
                    for (int j = i + 1; j < 9 && !paired; ++j) {
                        auto a = g->rows_list[i / 3][i % 3], b = g->rows_list[j / 3][j % 3];
                        if (a && b && GameLogic::can_match(a->value, b->value)) {
                            ASSERT_TRUE(g->_try_eliminate(a, b));
                            g->next_turn();
                            ++expected_turn;
                            removed += 2;
                            paired = true;
                        }
                    }
            }
            if (g->inspiration == g->max_inspiration)
                for (auto& row : g->rows_list)
                    for (auto& cell : row)
                        if (cell && g->inspiration == 8) {
                            ASSERT_TRUE(g->use_key(cell));
                            ++keys, ++removed;
                        }
            g->update();
            ASSERT_GE(g->inspiration, 0);
            ASSERT_LE(g->inspiration, 8);
            ASSERT_EQ(g->key_effect_active, g->inspiration == 8);
            if (mode == GameMode::NORMAL && g->deck.empty()) break;
        }
        // Holds only if pairing, placing and KEY leave the turn alone, since the count here rises
        // solely with next_turn().
        EXPECT_EQ(g->turn, expected_turn);
        // A pair adds 2 to removed and a KEY use adds 1: ten pairs and one KEY make 21, and 21 - 1
        // equals 10 * 2.
        EXPECT_EQ(g->stat("cards_eliminated_this_game") * 2, removed - keys);
        EXPECT_EQ(g->stat("key_used_this_game"), keys);
        if (mode == GameMode::NORMAL) {
            int on_table = 0;
            for (auto& row : g->rows_list)
                for (auto& cell : row) on_table += cell != nullptr;
            EXPECT_LE(on_table + removed, 54);
            EXPECT_EQ(g->remaining_deck_visible_count, 0);
        } else {
            EXPECT_EQ(achievements.stats.endless_turns, g->turn);
        }
    }
}

}  // namespace
}  // namespace quillbrook
