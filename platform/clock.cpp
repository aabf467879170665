/*
 * Answers each time query from a replaceable function if one is set, otherwise from the system
 * clock. The fake clocks install such a function for their lifetime.
 */
#include "platform/clock.h"

#include <chrono>

namespace quillbrook::clock {
namespace {
Source& wall_source() {
    static Source source;
    return source;
}
Source& monotonic_source() {
    static Source source;
    return source;
}
}  // namespace

double wall_seconds() {
    if (const auto& s = wall_source()) return s();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double monotonic_seconds() {
    if (const auto& s = monotonic_source()) return s();
    using namespace std::chrono;
    // The starting point is unspecified, so only differences between readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_wall_source(Source source) { wall_source() = std::move(source); }
void set_monotonic_source(Source source) { monotonic_source() = std::move(source); }

ScopedFakeWallClock::ScopedFakeWallClock(double start) : now(start) {
    // Reads the member on every call: after a start of 1000, adding 0.5 to now makes the clock
    // return 1000.5.
    set_wall_source([this] { return now; });
}
// Returns to the system clock, not to a source set earlier.
ScopedFakeWallClock::~ScopedFakeWallClock() { set_wall_source({}); }

ScopedFakeMonotonicClock::ScopedFakeMonotonicClock(double start) : now(start) {
    set_monotonic_source([this] { return now; });
}
ScopedFakeMonotonicClock::~ScopedFakeMonotonicClock() { set_monotonic_source({}); }

}  // namespace quillbrook::clock
