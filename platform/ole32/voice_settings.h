#pragma once
// How the SAPI voice's settings map onto speech-dispatcher's, and which of the
// service's voices reads Chinese as Mandarin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::ole32 {

// SAPI's ranges: rate -10..10 (0 normal), volume 0..100.
inline constexpr std::int32_t kMinRate = -10;
inline constexpr std::int32_t kMaxRate = 10;
inline constexpr std::uint16_t kMaxVolume = 100;

// speech-dispatcher takes both as -100..100 (0 normal rate, 100 full volume).
int speechd_rate(std::int32_t rate);
int speechd_volume(std::uint16_t volume);
// The way back, for the service's own defaults, rounded to the nearest step and
// kept inside SAPI's ranges.
std::int32_t sapi_rate(int speechd_rate);
std::uint16_t sapi_volume(int speechd_volume);

// The language the game's texts are in.
inline constexpr const char* kLanguage = "zh";

// The voice to select for the game's Chinese texts, for the service's output
// module: espeak-ng's Mandarin voice that reads Chinese as Mandarin ("latin as
// Pinyin"); its default Mandarin voice reads every character as a syllable
// followed by an English tone number. The voice is chosen by its name: asking
// the service for its voices takes it seconds (espeak-ng lists over ten
// thousand). Nothing for other modules, which then pick their own voice for
// the language.
std::optional<std::string> mandarin_voice(std::string_view output_module);

}  // namespace quillbrook::ole32
