#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/support/bench_summary.h"

namespace vx7::bench {

// What the program adds to what a bare client costs, measured in pairs taken in turn (a key of
// the program's and the same key of the bare client's, a start of each): the median of the
// paired differences, and a 95 % bootstrap interval of that median, its spread.
struct PairedShare {
    std::size_t pairs = 0;
    double median = 0;
    double low = 0;
    double high = 0;

    // Met when the whole interval lies within the target, not met when it lies above it, and
    // within noise when it reaches both sides.
    Verdict against(double target) const;
    // Whether the interval holds zero: no difference beyond the noise.
    bool withinNoiseOfZero() const { return low <= 0 && high >= 0; }
};

// The pairs are program[i] and bare[i]; the resampling is seeded, so a run's figures repeat.
PairedShare pairedShare(const std::vector<double>& program, const std::vector<double>& bare, unsigned seed = 1);

// "median 0.42 ms, 95 % interval 0.10 to 0.80 ms over 75 pairs", with "(no difference beyond
// the noise)" when the interval holds zero.
std::string describe(const PairedShare& share, const char* unit, int decimals);

} // namespace vx7::bench
