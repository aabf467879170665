#include "audio/sound_effect.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "audio/synth.h"

namespace quillbrook {

bool mixer_is_open() {
    return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
}

void ChunkDeleter::operator()(Mix_Chunk* chunk) const noexcept {
    if (chunk == nullptr) return;
    if (mixer_is_open()) {
        Mix_FreeChunk(chunk);
        return;
    }
    // The mixer is closed, so no channel can still be playing the chunk; release
    // its memory the way the mixer allocated it instead of calling into the
    // closed mixer.
    if (chunk->allocated) SDL_free(chunk->abuf);
    SDL_free(chunk);
}

void MusicDeleter::operator()(Mix_Music* music) const noexcept {
    // A closed mixer has already unloaded its decoders, and freeing the track
    // would reach into them: the track is left to the process's end then.
    if (music != nullptr && mixer_is_open()) Mix_FreeMusic(music);
}

int mixer_volume(double fraction) {
    if (!(fraction > 0)) return 0;  // also not-a-number
    if (fraction >= 1) return MIX_MAX_VOLUME;
    return static_cast<int>(fraction * MIX_MAX_VOLUME);
}

namespace {

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::runtime_error mixer_error() {
    const char* message = Mix_GetError();
    return std::runtime_error(message && *message ? message : "unknown mixer error");
}

}  // namespace

std::string wav_bytes(const std::vector<std::int16_t>& samples, int channels) {
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    const auto block_align = static_cast<std::uint16_t>(channels * 2);
    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    put_u32(out, 36 + data_size);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, static_cast<std::uint16_t>(channels));
    put_u32(out, synth::SAMPLE_RATE);
    put_u32(out, synth::SAMPLE_RATE * block_align);
    put_u16(out, block_align);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_size);
    for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

std::unique_ptr<SoundEffect> SoundEffect::from_file(const std::string& path) {
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (chunk == nullptr) throw mixer_error();
    return std::make_unique<SoundEffect>(ChunkPtr(chunk));
}

std::unique_ptr<SoundEffect> SoundEffect::from_samples(const std::vector<std::int16_t>& samples) {
    // Straight into the format the mixer opened with: copied as they are when it
    // runs at the synthesis format, else converted by SDL. The chunk owns its
    // buffer (SDL's allocator, as the mixer frees it).
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) == 0) throw mixer_error();
    const std::size_t bytes = samples.size() * sizeof(std::int16_t);
    SDL_AudioCVT cvt;
    const int built = SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 2, synth::SAMPLE_RATE, format,
                                        static_cast<Uint8>(channels), frequency);
    if (built < 0) throw std::runtime_error(SDL_GetError());
    if (bytes > static_cast<std::size_t>(INT32_MAX / (cvt.len_mult > 0 ? cvt.len_mult : 1)))
        throw std::runtime_error("sound effect too long");
    cvt.len = static_cast<int>(bytes);
    const std::size_t room = bytes * static_cast<std::size_t>(built ? cvt.len_mult : 1);
    auto* buffer = static_cast<Uint8*>(SDL_malloc(room > 0 ? room : 1));
    if (buffer == nullptr) throw std::runtime_error("out of memory for a sound effect");
    if (bytes > 0) std::memcpy(buffer, samples.data(), bytes);
    Uint32 length = static_cast<Uint32>(bytes);
    if (built) {
        cvt.buf = buffer;
        if (SDL_ConvertAudio(&cvt) != 0) {
            SDL_free(buffer);
            throw std::runtime_error(SDL_GetError());
        }
        length = static_cast<Uint32>(cvt.len_cvt);
    }
    auto* chunk = static_cast<Mix_Chunk*>(SDL_malloc(sizeof(Mix_Chunk)));
    if (chunk == nullptr) {
        SDL_free(buffer);
        throw std::runtime_error("out of memory for a sound effect");
    }
    chunk->allocated = 1;
    chunk->abuf = buffer;
    chunk->alen = length;
    chunk->volume = MIX_MAX_VOLUME;
    return std::make_unique<SoundEffect>(ChunkPtr(chunk));
}

void SoundEffect::set_volume(double fraction) {
    Mix_VolumeChunk(chunk_.get(), mixer_volume(fraction));
}

double SoundEffect::get_volume() const {
    return static_cast<double>(Mix_VolumeChunk(chunk_.get(), -1)) / MIX_MAX_VOLUME;
}

void SoundEffect::play() {
    if (Mix_PlayChannel(-1, chunk_.get(), 0) >= 0) return;
    if (mixer_is_open() && Mix_Playing(-1) >= Mix_AllocateChannels(-1)) return;
    throw mixer_error();
}

}  // namespace quillbrook
