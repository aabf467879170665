#pragma once
// The settings store: keeps the one settings record in "settings.json" in the
// data directory, or in the browser's local storage.
#include <string>

#include "core/game_settings.h"
#include "core/storage.h"

namespace quillbrook {

class SettingsManager {
public:
    static constexpr const char* kStorageKey = "quillbrook_settings";

    // An empty path means the program's settings path. Loads at once.
    explicit SettingsManager(std::string file_path = {});

    void load();
    void save();
    // Makes the record current (callers pass the live record itself) and saves.
    void update_settings(const GameSettings& new_settings);
    // The current record itself, not a copy.
    GameSettings& get_settings() { return settings; }

    std::string file_path;
    bool is_web;
    GameSettings settings;

private:
    void _load_browser();
    void _load_desktop();
    void _backup_corrupt();
    // Browser build: an item that could not be read stays until it is kept aside.
    storage::UnreadItem unread_;
};

}  // namespace quillbrook
