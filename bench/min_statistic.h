#pragma once
// The fastest repetition beside Google Benchmark's mean, median and deviation:
// on a shared machine the minimum is the least disturbed figure.
#include <algorithm>
#include <vector>

namespace quillbrook::bench {

inline double minimum(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

}  // namespace quillbrook::bench
