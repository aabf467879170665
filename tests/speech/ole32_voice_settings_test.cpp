// How our ole32.dll maps SAPI's rate and volume onto speech-dispatcher's, and
// which voice it asks for.
#include <gtest/gtest.h>

#include "platform/ole32/voice_settings.h"

namespace quillbrook::ole32 {
namespace {

TEST(Ole32VoiceSettings, RateAndVolumeBothWays) {
    const struct {
        std::int32_t rate;
        int speechd;
    } rates[] = {{-10, -100}, {-3, -30}, {0, 0}, {2, 20}, {10, 100}};
    for (const auto& r : rates) {
        EXPECT_EQ(speechd_rate(r.rate), r.speechd) << r.rate;
        EXPECT_EQ(sapi_rate(r.speechd), r.rate) << r.speechd;
    }
    const struct {
        std::uint16_t volume;
        int speechd;
    } volumes[] = {{0, -100}, {40, -20}, {50, 0}, {90, 80}, {100, 100}};
    for (const auto& v : volumes) {
        EXPECT_EQ(speechd_volume(v.volume), v.speechd) << v.volume;
        EXPECT_EQ(sapi_volume(v.speechd), v.volume) << v.speechd;
    }
}

TEST(Ole32VoiceSettings, TheServicesOwnDefaultsRoundIntoSapisRanges) {
    EXPECT_EQ(sapi_rate(25), 3);
    EXPECT_EQ(sapi_rate(-25), -3);
    EXPECT_EQ(sapi_rate(14), 1);
    EXPECT_EQ(sapi_rate(500), 10);
    EXPECT_EQ(sapi_rate(-500), -10);
    EXPECT_EQ(sapi_volume(-99), 1);
    EXPECT_EQ(sapi_volume(300), 100);
    EXPECT_EQ(sapi_volume(-300), 0);
    // Out-of-range values the voice refuses never reach the service; the
    // mapping still stays inside its range.
    EXPECT_EQ(speechd_rate(11), 100);
    EXPECT_EQ(speechd_volume(65535), 100);
}

TEST(Ole32VoiceSettings, TheMandarinVoiceOnlyForEspeakNg) {
    EXPECT_EQ(mandarin_voice("espeak-ng"), "Chinese (Mandarin, latin as Pinyin)");
    EXPECT_EQ(mandarin_voice("espeak-ng-mbrola"), std::nullopt);
    EXPECT_EQ(mandarin_voice("rhvoice"), std::nullopt);
    EXPECT_EQ(mandarin_voice(""), std::nullopt);
}

}  // namespace
}  // namespace quillbrook::ole32
