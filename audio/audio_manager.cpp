/*
 * Opens the mixer, finds or synthesises the sound effects, and plays effects and one music track
 * under the player's settings. On the desktop a sound file is preferred and a synthesised tone
 * replaces a missing or broken one; in the browser effects are only synthesised. Tones may be put
 * off: their names wait in pending_synthesis, with a null entry in sounds, until the first play or
 * after_first_frame makes them. Failures here end in silence and a log line rather than in an
 * exception to the caller, except in open_mixer, which throws.
 */
#include "audio/audio_manager.h"

#include <SDL.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "audio/synth.h"
#include "base/logging.h"
#include "base/message.h"
#include "base/utf8_path.h"
#include "platform/web_host.h"

namespace quillbrook {
namespace {

constexpr int MIXER_FREQUENCY = 44100;
constexpr int MIXER_CHANNELS = 2;
// Counted in sample frames: 512 at 44100 a second is about 11.6 ms of audio per buffer. A larger
// value delays effects, a smaller one risks gaps.
constexpr int MIXER_BUFFER = 512;

bool path_exists(const std::string& path) {
    std::error_code ec;
    // With the error code passed, a file system error while looking counts as "not there" instead
    // of throwing.
    return std::filesystem::exists(path_from_utf8(path), ec);
}

}  // namespace

void open_mixer() {
    // An open mixer is left as it is, so repeated calls do not stack up opens that would each need
    // a close.
    if (mixer_is_open()) return;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw std::runtime_error(SDL_GetError());
    }
    if (Mix_OpenAudio(MIXER_FREQUENCY, AUDIO_S16SYS, MIXER_CHANNELS, MIXER_BUFFER) != 0) {
        throw std::runtime_error(Mix_GetError());
    }
}

// The order matters: the mixer first, because synthesis needs it; then the effects, then their
// volumes; the menu music last, because play_music reads both music_files and music_volume.
AudioManager::AudioManager(GameSettings& settings_in, bool defer_synthesis)
    : settings(settings_in), is_web(web::is_browser_build()), defer_synthesis_(defer_synthesis) {
    auto& log = logging::root();
    if (is_web) {
        // The browser host opens its own audio; only the synthesised effects are used.
        mixer_available = true;
    } else {
        try {
            open_mixer();
            mixer_available = true;
        } catch (const std::exception&) {
            // No later method here tries the mixer again: play_sound, play_music and stop_music
            // return at once from now on.
            mixer_available = false;
            log.warning("音频初始化失败，将使用静音模式");
        }
    }

    music_files.clear();
    sound_files.clear();
    sounds.clear();
    current_music.reset();
    music_volume = settings.get().music_volume;

    _load_audio_files();
    _apply_sound_volumes();

    if (settings.get().music_enabled && mixer_available) play_music("menu");
}

void AudioManager::_load_audio_files() {
    if (is_web) {
        for (auto name : SOUND_NAMES) {
            std::string key(name);
            sounds[key] = _synthesise_or_defer(key);
        }
        logging::root().info("Web环境：使用默认音效");
        return;
    }
    _load_desktop_audio();
}

void AudioManager::_load_desktop_audio() {
    auto& log = logging::root();
    for (auto type : MUSIC_TYPES) {
        std::string key(type);
        // A type without a file still gets an entry, holding nullopt, which play_music treats like
        // an unknown type.
        music_files[key] = _find_audio_file(key, {"mp3", "ogg", "wav"}, "music");
    }
    for (auto name : SOUND_NAMES) {
        std::string key(name);
        sound_files[key] = _find_audio_file(key, {"wav", "ogg", "mp3"}, "sounds");
    }
    for (auto name : SOUND_NAMES) {
        std::string key(name);
        const auto& path = sound_files[key];
        if (path && path_exists(*path)) {
            try {
                sounds[key] = SoundEffect::from_file(*path);
                log.info("成功加载音效: " + key);
            } catch (const std::exception& e) {
                log.error("加载音效失败 " + key + ": " + e.what());
                // A file that exists but cannot be decoded falls back to the same tone as a
                // missing one.
                sounds[key] = _synthesise_or_defer(key);
            }
        } else {
            sounds[key] = _synthesise_or_defer(key);
        }
    }
}

// The folder outranks the extension: for "draw" with wav, ogg, mp3, assets/sounds/draw.mp3 wins
// over a draw.wav in the working directory. Returns nullopt when none of the candidates exists.
std::optional<std::string> AudioManager::_find_audio_file(
    const std::string& base_name, const std::vector<std::string>& extensions,
    const std::string& subfolder) {
    // Every extension under assets/ first, then the bare names, all relative to
    // the working directory.
    for (const auto& ext : extensions) {
        std::string path = "assets/" + subfolder + "/" + base_name + "." + ext;
        if (path_exists(path)) return path;
    }
    for (const auto& ext : extensions) {
        std::string path = base_name + "." + ext;
        if (path_exists(path)) return path;
    }
    return std::nullopt;
}

void AudioManager::_apply_sound_volumes() {
    for (auto& [name, effect] : sounds)
        if (effect) _apply_sound_volume(*effect);
}

void AudioManager::_apply_sound_volume(SoundEffect& effect) {
    const GameSettings& s = settings.get();
    try {
        effect.set_volume(s.sound_enabled ? s.sound_volume : 0.0);
    } catch (const std::exception&) {
        // One effect without a volume does not keep the others from theirs.
    }
}

void AudioManager::play_sound(const std::string& sound_type) {
    if (!mixer_available || !settings.get().sound_enabled) return;
    // Must come before the lookup, since a waiting effect has only a null entry until it is made.
    // Only the requested name is made here; the others keep waiting.
    if (!pending_synthesis.empty()) _synthesise_pending(sound_type);  // its first use
    auto it = sounds.find(sound_type);
    if (it == sounds.end() || !it->second) return;
    try {
        it->second->play();
    } catch (const std::exception& e) {
        logging::root().error("播放音效失败 " + sound_type + ": " + e.what());
    }
}

void AudioManager::play_music(const std::string& music_type, int loops) {
    if (!mixer_available || !settings.get().music_enabled) return;
    if (is_web) {
        // The browser build never plays a music file; it only keeps the type.
        try {
            if (current_music && !current_music->empty()) Mix_HaltMusic();
            current_music = music_type;
            Mix_VolumeMusic(mixer_volume(music_volume));
        } catch (const std::exception& e) {
            logging::root().error(std::string("Web音乐播放失败: ") + e.what());
        }
        return;
    }
    auto it = music_files.find(music_type);
    if (it == music_files.end() || !it->second) return;
    try {
        // Loaded into a local first: if the file cannot be opened, the throw skips the reset and
        // the track already held stays.
        Mix_Music* loaded = Mix_LoadMUS(it->second->c_str());
        if (loaded == nullptr) throw std::runtime_error(Mix_GetError());
        // The stream holds one track: the new one replaces (and stops) the old.
        music_.reset(loaded);
        Mix_VolumeMusic(mixer_volume(music_volume));
        if (Mix_PlayMusic(loaded, loops) != 0) throw std::runtime_error(Mix_GetError());
        current_music = music_type;
    } catch (const std::exception& e) {
        logging::root().error(std::string("播放音乐失败: ") + e.what());
    }
}

void AudioManager::stop_music() {
    if (!mixer_available) return;
    Mix_HaltMusic();
    current_music.reset();
}

// Switching music off only turns it down to 0, so a running track goes on unheard and is audible
// again when music is switched back on. No track is started here; that takes a call to play_music.
void AudioManager::update_settings(GameSettings& settings_in) {
    settings = settings_in;
    music_volume = settings.get().music_volume;
    // Both checks are needed: the browser build sets mixer_available without opening the mixer.
    if (!mixer_available || !mixer_is_open()) return;
    const GameSettings& s = settings.get();
    Mix_VolumeMusic(mixer_volume(s.music_enabled ? music_volume : 0.0));
    _apply_sound_volumes();
}

void AudioManager::after_first_frame() {
    while (!pending_synthesis.empty()) {
        // A copy, not a reference, because the callee erases this element and goes on using the
        // name. The loop ends even when synthesis fails, since the name leaves the list before the
        // attempt.
        const std::string name = pending_synthesis.front();  // erased as it is made
        _synthesise_pending(name);
    }
}

void AudioManager::_synthesise_pending(const std::string& name) {
    const auto it = std::find(pending_synthesis.begin(), pending_synthesis.end(), name);
    if (it == pending_synthesis.end()) return;
    pending_synthesis.erase(it);
    // A failure stores null and is not retried, as the name is no longer waiting.
    auto& effect = sounds[name] = _synthesise_or_absent(name);
    if (effect) _apply_sound_volume(*effect);
}

std::unique_ptr<SoundEffect> AudioManager::_synthesise_or_defer(const std::string& name) {
    // Put off, when asked, so that the first frame comes early; the tones take
    // a few milliseconds, well within a frame of the first play.
    if (defer_synthesis_ && _synthesis_possible()) {
        // Keeps each name in the list once, so that one erase is enough to settle it.
        if (std::find(pending_synthesis.begin(), pending_synthesis.end(), name) ==
            pending_synthesis.end())
            pending_synthesis.push_back(name);
        return nullptr;
    }
    return _synthesise_or_absent(name);
}

std::unique_ptr<SoundEffect> AudioManager::_synthesise_or_absent(const std::string& name) {
    // A tone that cannot be made (out of memory in the mixer) must not keep the
    // game from starting: that effect stays absent.
    try {
        return _create_default_sound(name);
    } catch (const std::exception& e) {
        logging::root().error("加载音效失败 " + name + ": " + e.what());
        return nullptr;
    }
}

bool AudioManager::_synthesis_possible() const {
    return mixer_available && mixer_is_open();
}

std::unique_ptr<SoundEffect> AudioManager::_create_default_sound(const std::string& sound_type) {
    // Checked before any samples are built, as they could not become an effect without an open
    // mixer.
    if (!_synthesis_possible()) return nullptr;
    struct Tone {
        std::string_view name;
        double frequency;
        double duration;
    };
    static constexpr Tone TONES[] = {
        {"card_place", 440, 0.2}, {"card_eliminate", 880, 0.2}, {"key_charge", 660, 0.5},
        {"key_use", 1320, 0.2},   {"draw", 330, 0.2},           {"button_click", 330, 0.1},
    };
    for (const auto& tone : TONES) {
        // For example "key_charge" matches the third row and becomes tone(660, 0.5). A name found
        // neither here nor among the melodies below gives null, which play_sound passes over
        // silently.
        if (tone.name == sound_type) {
            return SoundEffect::from_samples(synth::tone(tone.frequency, tone.duration));
        }
    }
    if (sound_type == "win") return _create_melody_sound({523, 659, 784}, 0.8);
    if (sound_type == "lose") return _create_melody_sound({220, 196, 165}, 0.8);
    if (sound_type == "achievement") return _create_melody_sound({523, 659, 784, 1046}, 1.0);
    return nullptr;
}

std::unique_ptr<SoundEffect> AudioManager::_create_melody_sound(const std::vector<int>& frequencies,
                                                                double duration) {
    if (!_synthesis_possible()) return nullptr;
    // Caught here, a failed melody is logged as a warning; a failed single tone goes up to
    // _synthesise_or_absent and is logged as an error. Both end as null.
    try {
        return _melody_impl(frequencies, duration);
    } catch (const std::exception& e) {
        logging::root().warning(fmt("生成旋律音效失败（改用静音）：%s", e.what()));
        return nullptr;
    }
}

std::unique_ptr<SoundEffect> AudioManager::_melody_impl(const std::vector<int>& frequencies,
                                                        double duration) {
    return SoundEffect::from_samples(synth::melody(frequencies, duration));
}

}  // namespace quillbrook
