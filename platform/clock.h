#pragma once
// The program's two clocks. Production reads the system clocks; tests replace a
// source to make animations and retry intervals exact.
#include <functional>

namespace quillbrook::clock {

using Source = std::function<double()>;

// Seconds since the Unix epoch, as a double (the wall clock).
double wall_seconds();
// Seconds on a clock that never goes back (the monotonic clock).
double monotonic_seconds();

// An empty source restores the system clock.
void set_wall_source(Source source);
void set_monotonic_source(Source source);

// Replaces the wall clock for one scope: the clock reads `now`, which the test moves.
class ScopedFakeWallClock {
public:
    explicit ScopedFakeWallClock(double start = 1'000'000.0);
    ~ScopedFakeWallClock();
    ScopedFakeWallClock(const ScopedFakeWallClock&) = delete;
    ScopedFakeWallClock& operator=(const ScopedFakeWallClock&) = delete;
    double now;
};

// The same for the monotonic clock.
class ScopedFakeMonotonicClock {
public:
    explicit ScopedFakeMonotonicClock(double start = 1'000.0);
    ~ScopedFakeMonotonicClock();
    ScopedFakeMonotonicClock(const ScopedFakeMonotonicClock&) = delete;
    ScopedFakeMonotonicClock& operator=(const ScopedFakeMonotonicClock&) = delete;
    double now;
};

}  // namespace quillbrook::clock
