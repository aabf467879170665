#pragma once
// The achievements store: eight achievements and seven lifetime statistics,
// kept across runs in "achievements.json" (or the browser's local storage),
// with a queue of the achievements unlocked during this run.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "core/game_enums.h"
#include "core/record_writer.h"
#include "core/storage.h"

namespace quillbrook {

struct Achievement {
    std::string id;
    std::string name;
    std::string desc;
    bool unlocked = false;
};

struct LifetimeStats {
    std::int64_t total_eliminate = 0;
    std::int64_t key_used = 0;
    std::int64_t endless_turns = 0;
    std::int64_t total_games_played = 0;
    std::int64_t normal_games_won = 0;
    std::int64_t endless_games_played = 0;
    std::int64_t fastest_clear = 999;

    // By name, for the screens and the spoken texts; 0 for an unknown name.
    std::int64_t get(std::string_view name) const;
    friend bool operator==(const LifetimeStats&, const LifetimeStats&) = default;
};

class AchievementManager {
public:
    static constexpr const char* kStorageKey = "quillbrook_achievements";

    // An empty path means the program's achievements path. Loads at once.
    explicit AchievementManager(std::string file_path = {});

    void load();
    // Hands the state to the store's writer thread (desktop) and returns at
    // once; a failure is logged there. The browser build writes at once.
    void save();
    // Waits until every state handed over is on the disk or its failure
    // logged, at most `limit`; true when that is so.
    bool flush(std::chrono::milliseconds limit = storage::RecordWriter::kFinishLimit) {
        return writer_.flush(limit);
    }

    void add_eliminate(std::int64_t count = 1);
    void add_key_used(std::int64_t count = 1);
    void add_endless_turn(std::int64_t turn);
    void add_game_played(GameMode mode, bool won = false, std::int64_t turns = 0);

    // True only when this call unlocked the achievement.
    bool unlock(std::string_view key);
    void check_unlock();
    bool unlock_first_clear() { return unlock("first_clear"); }
    bool unlock_perfect_clear() { return unlock("perfect_clear"); }

    bool has_new_unlocks() const { return !new_unlocks.empty(); }
    // The oldest queued entry itself, or nullptr when the queue is empty.
    const Achievement* pop_new_unlock();
    int get_unlocked_count() const;
    int get_total_count() const { return static_cast<int>(achievements.size()); }

    // The entry of an id, or nullptr.
    Achievement* find(std::string_view id);
    const Achievement* find(std::string_view id) const;

    std::string file_path;
    bool is_web;
    std::vector<Achievement> achievements;  // in table order
    LifetimeStats stats;
    std::deque<std::string> new_unlocks;

private:
    // The save of a load that found no file: before the program goes on.
    void _save(bool wait);
    void _merge(const Json& doc);
    void _backup_corrupt();
    // Browser build: an item that could not be read stays until it is kept aside.
    storage::UnreadItem unread_;
    // Last: it finishes its writes before anything else of the store goes.
    storage::RecordWriter writer_;
};

}  // namespace quillbrook
