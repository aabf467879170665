/*
 * Computes sine tones as 16-bit stereo samples, with no audio device involved. A duration becomes
 * a frame count, append_faded_sine adds that many enveloped values between -1 and 1 to the end of
 * a vector, and to_stereo scales them and writes each one twice. A melody repeats the middle step
 * for each note and converts once at the end, so a tone is the one-note case.
 */
#include "audio/synth.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "base/message.h"

namespace quillbrook::synth {

int frame_count(double duration) {
    const double frames = duration * SAMPLE_RATE;
    // The upper bound keeps the cast to int below in range; half a second gives 22050 frames.
    if (!std::isfinite(frames) || frames < 0 || frames > 1e9) {
        throw std::invalid_argument(fmt("无效的时长: %s", duration));
    }
    return static_cast<int>(frames);
}

void append_faded_sine(double frequency, double duration, int n, std::vector<double>& out) {
    // Both fades must fit inside the note; anything shorter would write past it.
    if (n < FADE_SAMPLES) {
        throw std::invalid_argument(
            fmt("音符只有 %d 个采样，短于淡入淡出所需的 %d 个", n, FADE_SAMPLES));
    }
    const std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(n));
    double* v = out.data() + base;

    const double step = duration / n;
    const double omega = 2.0 * std::numbers::pi * frequency;
    std::vector<double> envelope(static_cast<std::size_t>(n), 1.0);
    const double rise = 1.0 / (FADE_SAMPLES - 1);
    for (int k = 0; k < FADE_SAMPLES - 1; ++k) envelope[k] = k * rise;
    envelope[FADE_SAMPLES - 1] = 1.0;
    const double fall = -1.0 / (FADE_SAMPLES - 1);
    const int tail = n - FADE_SAMPLES;
    // When n is below 4410 the tail starts inside the fade-in and overwrites its later part: for n
    // = 3000 it begins at index 795.
    for (int j = 0; j < FADE_SAMPLES - 1; ++j) envelope[tail + j] = 1.0 + j * fall;
    envelope[n - 1] = 0.0;

    for (int k = 0; k < n; ++k) {
        const double t = k * step;
        v[k] = std::sin(omega * t) * envelope[k];
    }
}

std::vector<std::int16_t> to_stereo(const std::vector<double>& values) {
    std::vector<std::int16_t> frames;
    frames.reserve(values.size() * 2);
    for (double value : values) {
        // Truncation toward zero, as the sample format conversion does it.
        const auto s = static_cast<std::int16_t>(value * FULL_SCALE);
        frames.push_back(s);
        frames.push_back(s);
    }
    return frames;
}

std::vector<std::int16_t> tone(double frequency, double duration) {
    const int n = frame_count(duration);
    std::vector<double> values;
    append_faded_sine(frequency, duration, n, values);
    return to_stereo(values);
}

std::vector<std::int16_t> melody(const std::vector<int>& frequencies, double duration) {
    if (frequencies.empty()) throw std::invalid_argument("旋律没有音符");
    const double note_duration = duration / static_cast<double>(frequencies.size());
    // Truncated for each note, so a melody can end a few frames short of its duration; four notes
    // in one second get 11025 frames each.
    const int samples_per_note = frame_count(note_duration);
    std::vector<double> values;
    values.reserve(frequencies.size() * static_cast<std::size_t>(samples_per_note));
    for (int f : frequencies) append_faded_sine(f, note_duration, samples_per_note, values);
    return to_stereo(values);
}

}  // namespace quillbrook::synth
