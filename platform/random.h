#pragma once
// The process-wide random source: seeded afresh from std::random_device for each
// run. Code that draws random numbers takes a generator by reference so that
// tests can pass a fixed seed.
#include <random>

namespace quillbrook {

using Rng = std::mt19937;

Rng& default_rng();

}  // namespace quillbrook
