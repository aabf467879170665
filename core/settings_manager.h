#pragma once
// The settings store: keeps the one settings record in "settings.json" in the
// data directory, or in the browser's local storage.
#include <chrono>
#include <string>

#include "core/game_settings.h"
#include "core/record_writer.h"
#include "core/storage.h"

namespace quillbrook {

class SettingsManager {
public:
    static constexpr const char* kStorageKey = "quillbrook_settings";

    // An empty path means the program's settings path. Loads at once.
    explicit SettingsManager(std::string file_path = {});

    void load();
    // Hands the record to the store's writer thread (desktop) and returns at
    // once; a failure is logged there. The browser build writes at once.
    void save();
    // Waits until every record handed over is on the disk or its failure
    // logged, at most `limit`; true when that is so.
    bool flush(std::chrono::milliseconds limit = storage::RecordWriter::kFinishLimit) {
        return writer_.flush(limit);
    }
    // Makes the record current (callers pass the live record itself) and saves.
    void update_settings(const GameSettings& new_settings);
    // The current record itself, not a copy.
    GameSettings& get_settings() { return settings; }

    std::string file_path;
    bool is_web;
    GameSettings settings;

private:
    // The save of a load that found no file: before the program goes on.
    void _save(bool wait);
    void _load_browser();
    void _load_desktop();
    void _backup_corrupt();
    // Browser build: an item that could not be read stays until it is kept aside.
    storage::UnreadItem unread_;
    // Last: it finishes its writes before anything else of the store goes.
    storage::RecordWriter writer_;
};

}  // namespace quillbrook
