/*
 * Pins the output of a tone generator: `tone` builds one sine note with a linear fade at each end,
 * `to_stereo` turns real samples into 16-bit ones written twice, and `melody` joins equally long
 * notes. Results are interleaved left and right, so n frames take 2n entries and both channels
 * must agree. The tests fix lengths at 44100 frames per second, exact sample values, silence at
 * note edges, and the refusal of notes shorter than one fade.
 */
#include "audio/synth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillbrook {
namespace {

// The left sample of frame k.
int frame(const std::vector<std::int16_t>& s, std::size_t k) {
    // `at` throws on an index past the end, so a tone that came out too short fails the test
    // instead of being read out of bounds.
    return s.at(2 * k);
}

// The frame count is the duration times 44100: 0.2 s gives 8820 and 0.1 s gives 4410. The
// frequency must not affect it.
struct ToneCase {
    double frequency;
    double duration;
    std::size_t frames;
};

TEST(SynthTone, LengthsOfTheEffectTones) {
    const ToneCase cases[] = {
        {440, 0.2, 8820},  {880, 0.2, 8820}, {660, 0.5, 22050},
        {1320, 0.2, 8820}, {330, 0.2, 8820}, {330, 0.1, 4410},
    };
    for (const auto& c : cases) {
        const auto s = synth::tone(c.frequency, c.duration);
        EXPECT_EQ(s.size(), 2 * c.frames) << c.frequency << " Hz " << c.duration << " s";
    }
}

struct SampleCase {
    double frequency;
    double duration;
    std::size_t index;
    int value;
};

// Reference values computed independently from the formula: sine on the time base
// k * (d / n), linear fades of 2205 samples, times 32767, truncated toward zero.
TEST(SynthTone, SampleValuesAtChosenIndices) {
    // Take 440 Hz at index 100: the phase is 440 * 100 / 44100 = 0.9977 turns, whose sine is
    // -0.01425. The rise has reached 100 / 2204 = 0.04537, so -0.01425 * 0.04537 * 32767 = -21.18
    // is stored as -21.
    const SampleCase cases[] = {
        {440, 0.2, 100, -21},     {440, 0.2, 2204, -2052}, {440, 0.2, 5000, -21417},
        {440, 0.2, 8818, -1},     {330, 0.1, 1000, 1585},  {330, 0.1, 2204, 1540},
        {330, 0.1, 3000, 6600},   {330, 0.1, 4408, -1},    {660, 0.5, 7, 63},
        {660, 0.5, 20000, 27585},
    };
    for (const auto& c : cases) {
        const auto s = synth::tone(c.frequency, c.duration);
        EXPECT_EQ(frame(s, c.index), c.value) << c.frequency << " Hz at " << c.index;
    }
}

TEST(SynthTone, EnvelopeFirstLastAndChannels) {
    for (double f : {440.0, 880.0, 660.0, 1320.0, 330.0}) {
        for (double d : {0.1, 0.2, 0.5}) {
            const auto s = synth::tone(f, d);
            const std::size_t n = s.size() / 2;
            EXPECT_EQ(frame(s, 0), 0);
            EXPECT_EQ(frame(s, n - 1), 0);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_EQ(s[2 * k], s[2 * k + 1]) << "frame " << k;
            }
        }
    }
}

TEST(SynthTone, ButtonClickHasNoFlatPart) {
    // 4410 samples: the rise ends at 2204 and the fall starts at 2205, so only the
    // two middle samples may reach full scale and every sample stays under its fade.
    const auto s = synth::tone(330, 0.1);
    ASSERT_EQ(s.size() / 2, 4410u);
    for (std::size_t k = 0; k < 4410; ++k) {
        // Each fade takes 2204 steps from its first sample to its last, hence the divisor. The 1
        // added to the bound below is slack for rounding in `e`.
        const double e = k <= 2204 ? (k == 2204 ? 1.0 : k / 2204.0)
                                   : (k == 4409 ? 0.0 : 1.0 - (k - 2205) / 2204.0);
        ASSERT_LE(std::abs(frame(s, k)), static_cast<int>(e * 32767) + 1) << "frame " << k;
    }
}

TEST(SynthTone, TruncatesTowardZero) {
    // 0.5 * 32767 is 16383.5. Rounding to nearest could give 16384, and rounding down would turn
    // the negative one into -16384; both signs must simply lose the fraction.
    const auto s = synth::to_stereo({1.0, -1.0, 0.5, -0.5, 0.99999});
    const std::vector<std::int16_t> expected = {32767, 32767,  -32767, -32767, 16383,
                                                16383, -16383, -16383, 32766,  32766};
    EXPECT_EQ(s, expected);
}

TEST(SynthTone, ShortestToneFitsItsFadesAndShorterIsRefused) {
    // 2205 samples: the fade-out covers the whole tone and wins over the fade-in.
    const auto s = synth::tone(440, 0.05);
    ASSERT_EQ(s.size(), 2u * 2205);
    EXPECT_EQ(frame(s, 0), 0);
    // The rise is complete at index 2204 and the sine is not zero there (the 0.2 s tone has -2052
    // at the same index), so only the fade-out can bring this to 0.
    EXPECT_EQ(frame(s, 2204), 0);
    // 0.04999 s is about 2204.6 samples, less than one fade, so a length rounded up to 2205 would
    // wrongly pass.
    for (double d : {0.04999, 0.01, 0.0, -0.1}) {
        EXPECT_THROW(synth::tone(440, d), std::invalid_argument) << d;
    }
    // Comparisons with NaN are false, so a plain "less than the minimum" check would let it
    // through.
    EXPECT_THROW(synth::tone(440, std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

// The duration covers the whole melody and is shared equally: 0.8 s over three notes is 11760
// frames each.
struct MelodyCase {
    std::vector<int> frequencies;
    double duration;
    std::size_t per_note;
};

TEST(SynthMelody, LengthsAndNoteBoundaries) {
    const MelodyCase cases[] = {
        {{523, 659, 784}, 0.8, 11760},
        {{220, 196, 165}, 0.8, 11760},
        {{523, 659, 784, 1046}, 1.0, 11025},
    };
    for (const auto& c : cases) {
        const auto s = synth::melody(c.frequencies, c.duration);
        ASSERT_EQ(s.size(), 2 * c.per_note * c.frequencies.size());
        for (std::size_t i = 0; i < c.frequencies.size(); ++i) {
            EXPECT_EQ(frame(s, i * c.per_note), 0) << "first sample of note " << i;
            EXPECT_EQ(frame(s, (i + 1) * c.per_note - 1), 0) << "last sample of note " << i;
        }
        for (std::size_t k = 0; k < s.size() / 2; ++k) ASSERT_EQ(s[2 * k], s[2 * k + 1]);
    }
}

TEST(SynthMelody, EachNoteRestartsItsOwnTimeBase) {
    const auto win = synth::melody({523, 659, 784}, 0.8);
    const auto lose = synth::melody({220, 196, 165}, 0.8);
    const auto ach = synth::melody({523, 659, 784, 1046}, 1.0);
    // 11760 frames are 175.73 periods at 659 Hz, so a time base running on from the first note
    // would shift the phase here and give another value.
    EXPECT_EQ(frame(win, 11760 + 1000), -5184);
    EXPECT_EQ(frame(win, 2 * 11760 + 6000), -28377);
    EXPECT_EQ(frame(lose, 11760 + 11000), -7253);
    EXPECT_EQ(frame(lose, 2 * 11760 + 3), 3);
    EXPECT_EQ(frame(ach, 3 * 11025 + 2300), -10767);
    EXPECT_EQ(frame(ach, 7000), 3262);
    EXPECT_EQ(ach.size() / 2, 44100u);
}

TEST(SynthMelody, EmptyOrTooShortNotesAreRefused) {
    EXPECT_THROW(synth::melody({}, 1.0), std::invalid_argument);
    // 0.2 s over four notes is 2205 samples each: still fits.
    EXPECT_EQ(synth::melody({440, 550, 660, 770}, 0.2).size(), 2u * 4 * 2205);
    // Five notes get 0.04 s each, 1764 samples, which is less than one fade.
    EXPECT_THROW(synth::melody({440, 550, 660, 770, 880}, 0.2), std::invalid_argument);
    EXPECT_THROW(synth::melody({440}, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace quillbrook
