#pragma once
// A sound service that records what it was asked to do.
#include <string>
#include <vector>

#include "core/audio_service.h"

namespace quillbrook::testing {

class RecordingAudio : public AudioService {
public:
    void play_sound(const std::string& name) override { sounds.push_back(name); }
    void play_music(const std::string& type, int) override { music.push_back(type); }
    void stop_music() override { music.push_back("<stop>"); }
    void update_settings(GameSettings&) override { ++settings_updates; }

    std::vector<std::string> sounds;
    std::vector<std::string> music;
    int settings_updates = 0;
};

}  // namespace quillbrook::testing
