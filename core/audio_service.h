#pragma once
// What the game asks of the sound manager: named effects, looping background
// music by type, and applying the settings. No operation lets an error out.
#include <string>

namespace quillbrook {

struct GameSettings;

class AudioService {
public:
    virtual ~AudioService() = default;
    // Plays the named effect once ("card_place", "card_eliminate", "key_charge",
    // "key_use", "button_click", "draw", "win", "lose", "achievement").
    virtual void play_sound(const std::string& name) = 0;
    // Starts the music of a type ("menu", "game", "endless") looping.
    virtual void play_music(const std::string& music_type, int loops = -1) = 0;
    virtual void stop_music() = 0;
    // Keeps the record and applies its volumes.
    virtual void update_settings(GameSettings& settings) = 0;
    // Called once the first frame is on the screen: work put off to show it
    // early may be done now.
    virtual void after_first_frame() {}
};

}  // namespace quillbrook
