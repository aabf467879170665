#pragma once
// Plain sine tones and melodies of equal notes, as 16-bit stereo frames at the
// mixer's rate. Pure computation: making a playable effect of the result is the
// sound manager's business.
#include <cstdint>
#include <vector>

namespace quillbrook::synth {

inline constexpr int SAMPLE_RATE = 44100;
// 0.05 s of linear fade at both ends of every tone and note, so nothing clicks.
inline constexpr int FADE_SAMPLES = 2205;
inline constexpr double FULL_SCALE = 32767.0;

// Frames of a tone of `duration` seconds: int(duration * 44100), truncated.
// Throws std::invalid_argument when the duration is not finite or negative.
int frame_count(double duration);

// w_k * e_k for k = 0 .. n-1 of one tone or note: the sine of `frequency` Hz on
// the time base k * (duration / n), faded in over the first 2205 values and out
// over the last 2205 (the fade-out wins where they overlap). Appended to `out`.
// Throws std::invalid_argument when n is shorter than one fade.
void append_faded_sine(double frequency, double duration, int n, std::vector<double>& out);

// Interleaved left/right samples (2 per frame, both equal): each value times
// 32767, truncated toward zero.
std::vector<std::int16_t> to_stereo(const std::vector<double>& values);

// The stereo frames of a tone of `frequency` Hz lasting `duration` seconds.
// Throws std::invalid_argument when it is shorter than one fade.
std::vector<std::int16_t> tone(double frequency, double duration);

// The stereo frames of a melody: one note per frequency, each duration / m
// seconds long, joined with no gap. Throws std::invalid_argument for an empty
// list or notes shorter than one fade.
std::vector<std::int16_t> melody(const std::vector<int>& frequencies, double duration = 1.0);

}  // namespace quillbrook::synth
