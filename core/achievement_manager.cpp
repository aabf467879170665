#include "core/achievement_manager.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "core/paths.h"
#include "platform/web_host.h"

namespace quillbrook {
namespace {

constexpr const char* kSaveFailed = "保存成就文件失败: ";

// The table, in the order of display, of speech and of the stored file.
const Achievement kTable[] = {
    {"first_clear", "初次胜利", "赢下第一局普通模式（桌面、手牌、牌堆全清）。"},
    {"ten_eliminate", "熟能生巧", "累计消除 10 次牌。"},
    {"fifty_turns_endless", "攀登者", "在无尽模式达到 50 回合。"},
    {"key_used_20", "天机掌握", "使用 KEY 消除次数达到 20。"},
    {"thirty_turns_endless", "山脚行者", "在无尽模式达到 30 回合。"},
    {"hundred_eliminate", "消除大师", "累计消除 100 次牌。"},
    {"perfect_clear", "完美通关", "普通模式一局内不使用KEY通关。"},
    {"flawless_win", "稳如老手", "普通模式一局内没有一次配对失误就通关。"},
};

// Ties a stored member name to its field, so that loading, saving and lookup by name all walk one
// list.
struct StatField {
    const char* name;
    std::int64_t LifetimeStats::*ptr;
};

// A counter left out of this list would be neither saved, loaded nor found by get.
const StatField kStats[] = {
    {"total_eliminate", &LifetimeStats::total_eliminate},
    {"key_used", &LifetimeStats::key_used},
    {"endless_turns", &LifetimeStats::endless_turns},
    {"total_games_played", &LifetimeStats::total_games_played},
    {"normal_games_won", &LifetimeStats::normal_games_won},
    {"endless_games_played", &LifetimeStats::endless_games_played},
    {"fastest_clear", &LifetimeStats::fastest_clear},
};

// A counter stored as a whole number; nothing for any other value (a fraction,
// text, a flag), which must not poison later counting and comparing.
std::optional<std::int64_t> whole_number(const Json& v) {
    // is_number_integer is also true for unsigned values, so those are passed on to the range
    // check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        // Anything above INT64_MAX, such as 9223372036854775808, does not fit the signed result
        // and is refused.
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies below 2^63 (about 9.22e18), which keeps the cast defined. 12.0 is
        // accepted as 12, while 12.5 is refused.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// One stored value of the wrong kind costs only itself: its default stays.
void warn_bad_value(const std::string& name, const Json& stored, const Json& fallback) {
    logging::root().warning(
        fmt("成就数据 %s 的值 %r 无法解析，使用默认值 %r", name, logged_value(stored), fallback));
}

// A file may carry counters near the limit; counting on must not overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    // A sum can only overflow in the direction of b's sign, so b picks the limit: INT64_MAX plus 1
    // stays at INT64_MAX.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
    return out;
}

}  // namespace

std::int64_t LifetimeStats::get(std::string_view name) const {
    for (const auto& f : kStats)
        if (name == f.name) return this->*f.ptr;
    return 0;
}

AchievementManager::AchievementManager(std::string path)
    : file_path(path.empty() ? program_paths().achievements_path : std::move(path)),
      is_web(web::is_browser_build()),
      achievements(std::begin(kTable), std::end(kTable)),
      writer_(kSaveFailed) {
    load();
}

// The pointer leads into the achievements vector, so it lasts only while that vector is not
// resized or replaced. A change made through it is stored at the next save.
Achievement* AchievementManager::find(std::string_view id) {
    for (auto& a : achievements)
        if (a.id == id) return &a;
    return nullptr;
}

const Achievement* AchievementManager::find(std::string_view id) const {
    // The non-const overload only reads, so the cast modifies nothing, and the result is const
    // again for the caller.
    return const_cast<AchievementManager*>(this)->find(id);
}

void AchievementManager::load() {
    if (is_web) {
        std::optional<std::string> item;
        try {
            item = web::local_storage().get_item(kStorageKey);
        } catch (const std::exception&) {
            // Unreachable storage: keep the defaults, and overwrite nothing
            // before the stored item could be kept aside.
            unread_.remember();
            return;
        }
        if (!item || item->empty()) return;
        try {
            _merge(json_text::parse(*item));
        } catch (const std::exception&) {
            // Replaced at once, once it is kept aside (save does that).
            unread_.remember();
            save();
        }
        return;
    }
    storage::remove_leftovers(file_path);
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(file_path), ec) && !ec) {
        _save(/*wait=*/true);
        return;
    }
    try {
        _merge(storage::read_json_file(file_path, /*skip_bom=*/false));
    } catch (const std::exception& e) {
        logging::root().error("读取成就文件失败: " + text::cut_for_log(e.what()));
        _backup_corrupt();
    }
}

// A document or container of the wrong type throws, which makes load treat the store as damaged,
// while a wrong flag or counter costs only itself. Values are applied as they are read, so those
// ahead of a throw stay set.
void AchievementManager::_merge(const Json& doc) {
    if (!doc.is_object()) throw std::runtime_error("achievements document is not an object");
    if (auto it = doc.find("achievements"); it != doc.end()) {
        if (!it->is_object()) throw std::runtime_error("'achievements' is not an object");
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            Achievement* a = find(entry.key());
            // Unknown ids are ignored, and since save writes only the entries in memory, they are
            // gone from the document after the next save.
            if (!a) continue;
            if (!entry->is_object())
                throw std::runtime_error("achievement " + entry.key() + " is not an object");
            const auto flag = entry->find("unlocked");
            // An entry present without its flag becomes locked, whereas an entry missing
            // altogether keeps its state in memory.
            if (flag == entry->end()) {
                a->unlocked = false;
            } else if (flag->is_boolean()) {
                a->unlocked = flag->get<bool>();
            } else {
                // Only a JSON boolean can unlock; a number such as 1 is reported and counts as
                // locked.
                a->unlocked = false;
                warn_bad_value(entry.key() + ".unlocked", *flag, false);
            }
        }
    }
    if (auto it = doc.find("stats"); it != doc.end()) {
        if (!it->is_object()) throw std::runtime_error("'stats' is not an object");
        const LifetimeStats defaults;
        for (auto member = it->begin(); member != it->end(); ++member)
            for (const auto& f : kStats) {
                if (member.key() != f.name) continue;
                if (const auto v = whole_number(*member)) {
                    stats.*f.ptr = *v;
                } else {
                    // The fallback comes from a fresh record, so a bad fastest_clear returns to
                    // 999 and not to 0, which no later clear could beat.
                    stats.*f.ptr = defaults.*f.ptr;
                    warn_bad_value(f.name, *member, defaults.*f.ptr);
                }
            }
    }
}

void AchievementManager::_backup_corrupt() {
    storage::backup_corrupt(file_path, {"成就文件已损坏，已备份到 %s", "备份损坏的成就文件失败：%s"});
}

void AchievementManager::save() {
    _save(/*wait=*/false);
}

void AchievementManager::_save(bool wait) {
    try {
        Json doc = Json::object();
        Json& list = doc["achievements"] = Json::object();
        for (const auto& a : achievements) list[a.id] = Json::object({{"unlocked", a.unlocked}});
        Json& st = doc["stats"] = Json::object();
        for (const auto& f : kStats) st[f.name] = stats.*f.ptr;
        if (is_web) {
            unread_.protect(kStorageKey);
            web::local_storage().set_item(kStorageKey, json_text::dump_line(doc));
        } else if (wait) {
            storage::save_atomically(file_path, json_text::dump_pretty(doc));
        } else {
            writer_.write(file_path, json_text::dump_pretty(doc));
        }
    } catch (const std::exception& e) {
        logging::root().error(kSaveFailed + text::cut_for_log(e.what()));
    }
}

// The counter changes first because check_unlock reads the new total. unlock saves by itself, but
// the save here is what stores the count when nothing gets unlocked.
void AchievementManager::add_eliminate(std::int64_t count) {
    stats.total_eliminate = saturating_add(stats.total_eliminate, count);
    check_unlock();
    save();
}

void AchievementManager::add_key_used(std::int64_t count) {
    stats.key_used = saturating_add(stats.key_used, count);
    check_unlock();
    save();
}

// Keeps a maximum, not a sum. With 30 stored, turn 12 changes and writes nothing, while turn 31 is
// stored and saved.
void AchievementManager::add_endless_turn(std::int64_t turn) {
    if (turn <= stats.endless_turns) return;
    stats.endless_turns = turn;
    check_unlock();
    save();
}

// check_unlock is not needed here, as none of its thresholds reads a counter changed below.
void AchievementManager::add_game_played(GameMode mode, bool won, std::int64_t turns) {
    stats.total_games_played = saturating_add(stats.total_games_played, 1);
    if (mode == GameMode::NORMAL) {
        if (won) {
            stats.normal_games_won = saturating_add(stats.normal_games_won, 1);
            // A caller reporting a win must pass the real turn count, since the default of 0 would
            // become the record.
            if (turns < stats.fastest_clear) stats.fastest_clear = turns;
        }
    } else {
        stats.endless_games_played = saturating_add(stats.endless_games_played, 1);
    }
    save();
}

// An unknown id and one already unlocked both give false, so check_unlock can repeat its calls
// without queueing or saving again.
bool AchievementManager::unlock(std::string_view key) {
    Achievement* a = find(key);
    if (!a || a->unlocked) return false;
    a->unlocked = true;
    logging::root().info("成就解锁: " + a->name);
    new_unlocks.push_back(a->id);
    save();
    return true;
}

// The thresholds are tested one by one, not as a chain, so one jump can unlock several:
// endless_turns going from 20 to 55 passes both 30 and 50, and the lower one is queued first.
void AchievementManager::check_unlock() {
    if (stats.total_eliminate >= 10) unlock("ten_eliminate");
    if (stats.total_eliminate >= 100) unlock("hundred_eliminate");
    if (stats.key_used >= 20) unlock("key_used_20");
    if (stats.endless_turns >= 30) unlock("thirty_turns_endless");
    if (stats.endless_turns >= 50) unlock("fifty_turns_endless");
}

// An id without an entry is dropped and the next one tried, so nullptr means the queue is used up.
const Achievement* AchievementManager::pop_new_unlock() {
    while (!new_unlocks.empty()) {
        // Copied, because pop_front destroys the queued string.
        const std::string id = new_unlocks.front();
        new_unlocks.pop_front();
        if (const Achievement* a = find(id)) return a;
    }
    return nullptr;
}

int AchievementManager::get_unlocked_count() const {
    int n = 0;
    for (const auto& a : achievements) n += a.unlocked;
    return n;
}

}  // namespace quillbrook
