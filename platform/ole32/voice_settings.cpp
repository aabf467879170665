/*
 * Converts rate and volume between the two scales by clamping and linear scaling, and picks a
 * voice name by output module.
 */
#include "platform/ole32/voice_settings.h"

#include <algorithm>
#include <cmath>

namespace quillbrook::ole32 {

int speechd_rate(std::int32_t rate) {
    return std::clamp(rate, kMinRate, kMaxRate) * 10;
}

int speechd_volume(std::uint16_t volume) {
    // 0 becomes -100, 50 becomes 0 and 100 becomes 100.
    return std::min<int>(volume, kMaxVolume) * 2 - 100;
}

std::int32_t sapi_rate(int speechd_rate) {
    // Dividing by 10.0 keeps the fraction for rounding: 14 gives 1, 15 gives 2 and -15 gives -2.
    const long steps = std::lround(std::clamp(speechd_rate, -100, 100) / 10.0);
    return static_cast<std::int32_t>(steps);
}

std::uint16_t sapi_volume(int speechd_volume) {
    // 25 becomes 125, then 62.5, then 63.
    const long volume = std::lround((std::clamp(speechd_volume, -100, 100) + 100) / 2.0);
    return static_cast<std::uint16_t>(volume);
}

std::optional<std::string> mandarin_voice(std::string_view output_module) {
    if (output_module == "espeak-ng") return "Chinese (Mandarin, latin as Pinyin)";
    return std::nullopt;
}

}  // namespace quillbrook::ole32
