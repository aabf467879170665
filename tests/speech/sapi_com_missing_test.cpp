// The SAPI output when COM cannot start: the ole32.dll in the process (the
// fixture, linked into this program) lacks CoCreateInstance.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "speech/outputs/sapi_backend.h"
#include "tests/speech/sapi_fixture_client.h"

namespace quillbrook {
namespace {

using testing::SapiFixtureTest;
using Clock = std::chrono::steady_clock;

// Every probe starts a worker that cannot bind COM; the probe learns the
// reason at once instead of waiting out its time.
TEST_F(SapiFixtureTest, AProbeReportsWhyComCannotStart) {
    const std::string reason_start =
        "ole32/COM 初始化失败: quillbrook::MissingExport: CoCreateInstance";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto start = Clock::now();
        const ProbeResult result = sapi.probe();
        EXPECT_LT(Clock::now() - start, sapi::kProbeWait) << "attempt " << attempt;
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.why.rfind(reason_start, 0), 0u) << result.why;
        EXPECT_EQ(sapi.last_error(), result.why);
        EXPECT_EQ(sapi.describe(), result.why);
        EXPECT_FALSE(sapi.ok());
    }
    EXPECT_FALSE(sapi.speak("没有声音", false));
    EXPECT_EQ(sapi.last_error(), "SAPI 未初始化");
    EXPECT_FALSE(sapi.set_rate(2));
    EXPECT_FALSE(sapi.set_volume(20));
    sapi.stop();
    sapi.shutdown();
    EXPECT_FALSE(sapi.ok());
    // Binding failed before any call: COM was never touched.
    EXPECT_TRUE(testing::fixture_calls().empty());
}

}  // namespace
}  // namespace quillbrook
