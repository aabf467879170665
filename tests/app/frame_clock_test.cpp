// The frame clock on a fake millisecond clock: it waits in whole milliseconds
// against the time each frame is due, so 60 frames take one second, not 16 ms
// each; a late frame is not made up for by a burst; every frame waits once.
#include <gtest/gtest.h>

#include <vector>

#include "app/media.h"

namespace quillbrook::testing {
namespace {

std::uint64_t g_now = 0;
std::vector<std::uint32_t> g_waits;
// How far a wait overshoots, as a real sleep does.
std::uint32_t g_overshoot = 0;

std::uint64_t fake_now() {
    return g_now;
}
void fake_wait(std::uint32_t ms) {
    g_waits.push_back(ms);
    g_now += ms + g_overshoot;
}

class FrameClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_now = 5000;
        g_waits.clear();
        g_overshoot = 0;
    }
    // Runs `frames` frames of `work_ms` each; returns the time they took.
    std::uint64_t run(media::FrameClock& clock, int frames, std::uint64_t work_ms) {
        const std::uint64_t start = g_now;
        for (int i = 0; i < frames; ++i) {
            g_now += work_ms;
            clock.tick(60);
        }
        return g_now - start;
    }
};

TEST_F(FrameClockTest, SixtyFramesTakeOneSecondWhateverTheWaitsRoundTo) {
    for (const std::uint32_t overshoot : {0u, 1u}) {
        SCOPED_TRACE(overshoot);
        SetUp();
        g_overshoot = overshoot;
        media::FrameClock clock(fake_wait, fake_now);
        clock.tick(60);  // the schedule starts here
        // Light frames (2 ms) and heavier ones (9 ms) alike, over ten seconds.
        EXPECT_EQ(run(clock, 600, 2), 10000u);
        const std::uint64_t ten = run(clock, 600, 9);
        EXPECT_GE(ten, 10000u);
        EXPECT_LE(ten, 10000u + overshoot);
    }
}

TEST_F(FrameClockTest, EveryFrameWaitsExactlyOnceEvenWhenItIsDueAlready) {
    media::FrameClock clock(fake_wait, fake_now);
    clock.tick(60);
    run(clock, 10, 2);
    run(clock, 10, 40);  // every frame late: no time left to wait
    ASSERT_EQ(g_waits.size(), 21u);
    EXPECT_EQ(g_waits.back(), 0u);
}

TEST_F(FrameClockTest, ALateFrameStartsTheScheduleAnewInsteadOfABurst) {
    media::FrameClock clock(fake_wait, fake_now);
    clock.tick(60);
    run(clock, 5, 2);
    g_now += 100;  // one frame of 100 ms
    clock.tick(60);
    const std::size_t before = g_waits.size();
    // The frames after it keep the full pitch again rather than coming at once.
    const std::uint64_t next = run(clock, 6, 1);
    EXPECT_EQ(next, 100u);
    for (std::size_t i = before; i < g_waits.size(); ++i) EXPECT_GE(g_waits[i], 15u);
}

TEST_F(FrameClockTest, ReturnsTheMillisecondsSinceThePreviousCall) {
    media::FrameClock clock(fake_wait, fake_now);
    EXPECT_EQ(clock.tick(60), 0u);
    g_now += 3;
    const std::uint32_t first = clock.tick(60);
    g_now += 3;
    const std::uint32_t second = clock.tick(60);
    EXPECT_EQ(first, 16u);
    EXPECT_EQ(second, 17u);
}

}  // namespace
}  // namespace quillbrook::testing
