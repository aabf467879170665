/*
 * Runs one game: deals the deck, places cards in the grid, and removes them in pairs or singly. A
 * click enters through select_card, whose second card goes to _try_eliminate; a match empties two
 * cells, adds a burst, reports to the achievement store and raises inspiration by one. Once
 * inspiration is full, use_key may take a single card and sets the meter back to 0. Repeated calls
 * of update drop finished bursts and keep the charge flags in step with the meter.
 */
#include "core/game_logic.h"

#include <algorithm>

#include "base/logging.h"
#include "base/message.h"

namespace quillbrook {

// The achievements, audio, settings and generator are held by reference and must outlive the game.
// mode and rng_ are set before the body because _generate_deck reads them.
GameLogic::GameLogic(AchievementManager& achievements, AudioService& audio, GameSettings& s,
                     GameMode m, Rng& rng)
    : mode(m),
      achievement_manager(achievements),
      audio_manager(audio),
      settings(s),
      stats{{"key_used_this_game", 0}, {"cards_eliminated_this_game", 0}, {"miss_pairing_this_game", 0}},
      rng_(rng) {
    deck = _generate_deck();
    remaining_deck_visible_count = static_cast<int>(deck.size());
}

// A normal deck has six of each value from 1 to 9, 54 cards in all, so every value comes in an
// even number. An endless batch is 30 independent random digits without that balance.
std::vector<CardPtr> GameLogic::_generate_deck() {
    std::vector<int> numbers;
    if (mode == GameMode::NORMAL) {
        for (int v = 1; v <= 9; ++v) numbers.insert(numbers.end(), 6, v);
    } else {
        std::uniform_int_distribution<int> digit(1, 9);
        for (int i = 0; i < 30; ++i) numbers.push_back(digit(rng_));
    }
    std::shuffle(numbers.begin(), numbers.end(), rng_);
    std::vector<CardPtr> cards;
    cards.reserve(numbers.size());
    for (int v : numbers) cards.push_back(std::make_shared<Card>(v));
    return cards;
}

// nullptr marks the end of a normal deck; an endless game adds another batch instead.
CardPtr GameLogic::draw_card() {
    if (deck.empty()) {
        if (mode != GameMode::ENDLESS) return nullptr;
        auto refill = _generate_deck();
        deck.insert(deck.end(), refill.begin(), refill.end());
    }
    // Counted before the card is erased, hence the minus one: drawing from 54 shows 53.
    remaining_deck_visible_count = static_cast<int>(deck.size()) - 1;
    CardPtr card = deck.front();
    deck.erase(deck.begin());
    return card;
}

// row and col must be 0 to 2. An occupied cell refuses the card and leaves it unchanged.
bool GameLogic::try_place_card(const CardPtr& card, int row, int col) {
    if (rows_list[row][col]) return false;
    rows_list[row][col] = card;
    card->start_flip();
    _play("card_place");
    return true;
}

SelectResult GameLogic::select_card(CardPtr card) {
    if (!selected_card) {
        selected_card = card;
        card->is_dragging = true;
        return {SelectResult::Kind::Selected, std::nullopt};
    }
    if (selected_card == card) {
        card->is_dragging = false;
        selected_card = nullptr;
        return {SelectResult::Kind::Cancelled, std::nullopt};
    }
    // Whatever the outcome, _try_eliminate clears the selection, so after a mismatch the second
    // card does not become a new first card.
    if (auto record = _try_eliminate(selected_card, card)) return {SelectResult::Kind::Paired, record};
    return {SelectResult::Kind::Failed, std::nullopt};
}

void GameLogic::_drop_selection() {
    if (selected_card) {
        selected_card->is_dragging = false;
        selected_card = nullptr;
    }
}

std::optional<PairRecord> GameLogic::_try_eliminate(CardPtr c1, CardPtr c2) {
    if (c1 == c2) return std::nullopt;
    // Equal values or a sum of 10 match, so 3 goes with 3 or 7. Only a mismatch counts as a miss,
    // not a card that cannot be found below.
    if (!can_match(c1->value, c2->value)) {
        stats["miss_pairing_this_game"] += 1;
        _drop_selection();
        return std::nullopt;
    }
    const CellPos p1 = _locate_card(c1);
    const CellPos p2 = _locate_card(c2);
    // Both cells are known before either is cleared, so a failed lookup leaves the table as it
    // was.
    if (p1.row < 0 || p2.row < 0) {
        logging::root().warning(fmt("消除失败：找不到牌的位置 c1=%s c2=%s", p1.row, p2.row));
        _drop_selection();
        return std::nullopt;
    }
    rows_list[p1.row][p1.col] = nullptr;
    rows_list[p2.row][p2.col] = nullptr;
    c1->is_visible = false;
    c2->is_visible = false;
    // Integer division by 2 of non-negative sums equals the floor; cards may
    // sit at negative coordinates only while dragged off-window, so floor it.
    auto floor_half = [](int sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); };
    // A sum of -5 gives -3 here, where plain division would give -2.
    const Point center{floor_half(c1->rect.centerx() + c2->rect.centerx()),
                       floor_half(c1->rect.centery() + c2->rect.centery())};
    explosions.emplace_back(center);
    achievement_manager.add_eliminate();
    stats["cards_eliminated_this_game"] += 1;
    _play("card_eliminate");
    _drop_selection();
    const int before = inspiration;
    inspiration = std::min(max_inspiration, inspiration + 1);
    // True only on the step from 7 to 8; a pair made with a full meter plays no second charge
    // sound.
    if (before < max_inspiration && inspiration == max_inspiration) {
        _play("key_charge");
        // Set even with sound off, so update does not play the sound for this charge later.
        key_charged_sound_played = true;
        key_effect_active = true;
    }
    return PairRecord{GameEvent::CARD_ELIMINATED, p1, p2, center};
}

// Compares pointers, not values, so two cards with the same number are never confused.
CellPos GameLogic::_locate_card(const CardPtr& card) const {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (rows_list[r][c] && rows_list[r][c] == card) return {r, c};
    return {};
}

// The meter is spent only once the card has been found; either refusal changes nothing.
std::optional<KeyRecord> GameLogic::use_key(CardPtr card) {
    if (inspiration < max_inspiration) return std::nullopt;
    const CellPos pos = _locate_card(card);
    if (pos.row < 0) return std::nullopt;
    rows_list[pos.row][pos.col] = nullptr;
    card->is_visible = false;
    // A removed card must not stay the first card of a mouse pair.
    if (selected_card == card) _drop_selection();
    inspiration = 0;
    key_effect_active = false;
    key_charged_sound_played = false;
    achievement_manager.add_key_used();
    stats["key_used_this_game"] += 1;
    _play("key_use");
    explosions.emplace_back(card->rect.center());
    return KeyRecord{GameEvent::CARD_ELIMINATED, pos, std::nullopt};
}

TurnRecord GameLogic::next_turn() {
    turn += 1;
    // The store ignores turns up to its best one, so this writes only when the record is beaten.
    if (mode == GameMode::ENDLESS) achievement_manager.add_endless_turn(turn);
    return TurnRecord{GameEvent::TURN_INCREMENT, turn};
}

void GameLogic::update() {
    std::erase_if(explosions, [](Explosion& e) { return e.update(); });
    if (inspiration == max_inspiration) {
        // Covers a full meter whose sound flag is not yet set. With sound off the flag stays
        // false, so the sound follows once sound is turned on.
        if (!key_charged_sound_played && settings.sound_enabled) {
            audio_manager.play_sound("key_charge");
            key_charged_sound_played = true;
        }
        key_effect_active = true;
    } else {
        key_effect_active = false;
        key_charged_sound_played = false;
    }
}

// Uses find because operator[] would insert a missing key and cannot be called on a const map.
int GameLogic::stat(const std::string& key) const {
    auto it = stats.find(key);
    return it == stats.end() ? 0 : it->second;
}

void GameLogic::_play(const char* name) {
    if (settings.sound_enabled) audio_manager.play_sound(name);
}

}  // namespace quillbrook
