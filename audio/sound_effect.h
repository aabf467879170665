#pragma once
// A playable sound effect: one mixer chunk, owned, with its own volume. The
// chunk may outlive the mixer (the media library can be closed while the sound
// manager still holds its effects), so releasing it never calls into a closed
// mixer.
#include <SDL_mixer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillbrook {

// True while the mixer is open (its spec can be queried).
bool mixer_is_open();

struct ChunkDeleter {
    void operator()(Mix_Chunk* chunk) const noexcept;
};
using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkDeleter>;

struct MusicDeleter {
    void operator()(Mix_Music* music) const noexcept;
};
using MusicPtr = std::unique_ptr<Mix_Music, MusicDeleter>;

// A volume fraction as the mixer's 0 .. 128 scale, truncated and clamped.
int mixer_volume(double fraction);

// The bytes of a RIFF/WAVE file of 16-bit PCM at 44100 Hz holding the given
// interleaved samples of `channels` channels.
std::string wav_bytes(const std::vector<std::int16_t>& samples, int channels = 2);

class SoundEffect {
  public:
    explicit SoundEffect(ChunkPtr chunk) : chunk_(std::move(chunk)) {}

    // Loads a sound file; throws std::runtime_error with the mixer's message
    // (also when the mixer is closed).
    static std::unique_ptr<SoundEffect> from_file(const std::string& path);
    // Makes an effect from interleaved 16-bit stereo samples at 44100 Hz,
    // converted to whatever format the mixer runs at. Throws std::runtime_error.
    static std::unique_ptr<SoundEffect> from_samples(const std::vector<std::int16_t>& samples);

    // Fraction 0.0 .. 1.0, kept on the mixer's 0 .. 128 scale.
    void set_volume(double fraction);
    double get_volume() const;
    // Starts the effect once on a free channel. All channels busy is not an
    // error (the effect is skipped); any other refusal throws std::runtime_error.
    void play();

    Mix_Chunk* chunk() const { return chunk_.get(); }

  private:
    ChunkPtr chunk_;
};

}  // namespace quillbrook
