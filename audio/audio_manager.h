#pragma once
// The game's sound: the mixer, nine named effects (from files where present,
// otherwise synthesised tones), one looping music track by type, and the volumes
// and switches of the live settings record. Nothing here lets an error out; a
// machine without a sound device runs silently.
#include <SDL_mixer.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sound_effect.h"
#include "core/audio_service.h"
#include "core/game_settings.h"

namespace quillbrook {

// Opens the mixer in the format the synthesised effects are made for (44100 Hz,
// signed 16-bit, two channels); a mixer that is open already is used as it is.
// Throws std::runtime_error. The desktop's sound manager calls it itself; in the
// browser build the host does, before the sound manager is made.
void open_mixer();

class AudioManager : public AudioService {
  public:
    // The nine effect names, in the order their tables are filled.
    static constexpr std::array<std::string_view, 9> SOUND_NAMES = {
        "card_place", "card_eliminate", "key_charge", "key_use",    "button_click",
        "win",        "lose",           "draw",       "achievement"};
    static constexpr std::array<std::string_view, 3> MUSIC_TYPES = {"menu", "game", "endless"};

    // With defer_synthesis, the effects without a file are synthesised by
    // after_first_frame(), or each by its first play_sound if that comes first.
    explicit AudioManager(GameSettings& settings, bool defer_synthesis = false);
    ~AudioManager() override = default;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    void play_sound(const std::string& sound_type) override;
    void play_music(const std::string& music_type, int loops = -1) override;
    void stop_music() override;
    void update_settings(GameSettings& settings) override;
    void after_first_frame() override;
    // The effects still waiting for synthesis.
    std::vector<std::string> pending_synthesis;

    // The live record, held by reference; update_settings rebinds it.
    std::reference_wrapper<GameSettings> settings;
    bool is_web = false;
    bool mixer_available = false;
    std::map<std::string, std::optional<std::string>> music_files;
    std::map<std::string, std::optional<std::string>> sound_files;
    // Always the nine names; null where neither a file nor synthesis gave an effect.
    std::map<std::string, std::unique_ptr<SoundEffect>> sounds;
    std::optional<std::string> current_music;
    double music_volume = 0.0;

    // The track loaded into the music stream, if any.
    Mix_Music* music_stream() const { return music_.get(); }

    // Synthesis: absent while the mixer is unavailable or closed.
    std::unique_ptr<SoundEffect> _create_default_sound(const std::string& sound_type);
    std::unique_ptr<SoundEffect> _create_melody_sound(const std::vector<int>& frequencies,
                                                      double duration = 1.0);
    // The melody without the guard; throws.
    std::unique_ptr<SoundEffect> _melody_impl(const std::vector<int>& frequencies,
                                              double duration = 1.0);

    static std::optional<std::string> _find_audio_file(const std::string& base_name,
                                                       const std::vector<std::string>& extensions,
                                                       const std::string& subfolder);

  private:
    // Synthesises one waiting effect now, with the volume in force.
    void _synthesise_pending(const std::string& name);
    // The synthesised effect, or none yet when synthesis is put off (then pending).
    std::unique_ptr<SoundEffect> _synthesise_or_defer(const std::string& name);
    void _apply_sound_volume(SoundEffect& effect);
    const bool defer_synthesis_ = false;
    void _load_audio_files();
    void _load_desktop_audio();
    bool _synthesis_possible() const;
    std::unique_ptr<SoundEffect> _synthesise_or_absent(const std::string& name);
    void _apply_sound_volumes();

    MusicPtr music_;
};

}  // namespace quillbrook
