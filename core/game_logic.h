#pragma once
// The rules engine of one game: the three-by-three table, the draw pile, the
// turn counter, the mouse selection, the pair rule, the inspiration meter with
// KEY removal, the bursts of recent removals and the per-game statistics.
// It never advances the turn by itself and never decides the end of a game.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/achievement_manager.h"
#include "core/audio_service.h"
#include "core/game_enums.h"
#include "core/game_settings.h"
#include "platform/random.h"
#include "ui/widgets/card.h"
#include "ui/widgets/explosion.h"

namespace quillbrook {

using CardPtr = std::shared_ptr<Card>;

// A table cell (row, column); (-1, -1) when a card is not on the table.
struct CellPos {
    int row = -1, col = -1;
    friend constexpr bool operator==(const CellPos&, const CellPos&) = default;
};

struct PairRecord {
    GameEvent event = GameEvent::CARD_ELIMINATED;
    CellPos pos1, pos2;
    Point center;
};

struct KeyRecord {
    GameEvent event = GameEvent::CARD_ELIMINATED;
    CellPos pos1;
    std::optional<CellPos> pos2;  // always nothing: KEY removes one card
};

struct TurnRecord {
    GameEvent event = GameEvent::TURN_INCREMENT;
    int turn = 0;
};

// What a click on a table card did.
struct SelectResult {
    enum class Kind { Selected, Cancelled, Paired, Failed };
    Kind kind;
    std::optional<PairRecord> pair;  // with Paired
};

// Cards are taken by value: a caller may pass the very pointer that sits in a
// table cell or the selection, which these operations clear.
class GameLogic {
public:
    GameLogic(AchievementManager& achievement_manager, AudioService& audio_manager,
              GameSettings& settings, GameMode mode = GameMode::NORMAL, Rng& rng = default_rng());

    CardPtr draw_card();
    bool try_place_card(const CardPtr& card, int row, int col);
    SelectResult select_card(CardPtr card);
    std::optional<PairRecord> _try_eliminate(CardPtr c1, CardPtr c2);
    static bool can_match(int a, int b) { return a == b || a + b == 10; }
    std::optional<KeyRecord> use_key(CardPtr card);
    TurnRecord next_turn();
    void update();
    CellPos _locate_card(const CardPtr& card) const;
    std::vector<CardPtr> _generate_deck();

    // Per-game statistic by key, 0 when missing.
    int stat(const std::string& key) const;

    const GameMode mode;
    const int rows = 3;
    const int cols = 3;
    std::vector<CardPtr> deck;  // front is drawn next
    int remaining_deck_visible_count = 0;
    std::array<std::array<CardPtr, 3>, 3> rows_list{};
    int turn = 1;
    CardPtr selected_card;
    std::vector<Explosion> explosions;
    int inspiration = 0;
    const int max_inspiration = 8;
    AchievementManager& achievement_manager;
    AudioService& audio_manager;
    GameSettings& settings;
    std::map<std::string, int> stats;
    bool key_effect_active = false;
    bool key_charged_sound_played = false;

private:
    void _play(const char* name);
    void _drop_selection();
    Rng& rng_;
};

}  // namespace quillbrook
