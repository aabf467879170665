#pragma once
// The record of every player setting. One live record exists per run; every
// holder keeps a reference to it, so a change made anywhere is seen everywhere.
#include <string>

#include "base/json_text.h"

namespace quillbrook {

struct GameSettings {
    double music_volume = 0.7;
    double sound_volume = 0.8;
    bool music_enabled = true;
    bool sound_enabled = true;
    int screen_width = 900;
    int screen_height = 700;
    bool fullscreen = false;
    bool effects_enabled = true;
    bool particle_effects = true;
    double key_effect_intensity = 1.0;
    bool show_tutorial = true;
    bool auto_draw = false;
    bool a11y_enabled = true;
    std::string a11y_speech_backend = "自动";
    int a11y_rate = 0;
    double a11y_volume = 1.0;
    bool a11y_announce_board = true;
    bool a11y_diag_log = false;
    bool a11y_nav_mode = true;

    // The JSON object of the 19 fields, in declaration order.
    Json to_dict() const;
    // A record from any parsed value; never fails (bad values keep their default
    // with a warning, anything else gives the all-default record).
    static GameSettings from_dict(const Json& data);

    friend bool operator==(const GameSettings&, const GameSettings&) = default;
};

}  // namespace quillbrook
