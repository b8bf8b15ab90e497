/*
 * Measures the program's added cost as the median of paired differences and bounds it with a
 * seeded bootstrap. pairedShare subtracts each bare sample from its program partner and takes the
 * median. It then draws 4000 resamples with replacement, sorts their medians and keeps the 2.5 %
 * and 97.5 % ones as low and high. against compares that interval with a target, and describe
 * formats it.
 */
#include "bench/support/paired_share.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

namespace vx7::bench {

namespace {

constexpr int resamples = 4000;

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: {1, 2, 4, 10} gives (2 + 4) / 2 = 3.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double sortedAt(const std::vector<double>& sorted, double fraction)
{
    // Rounds to the nearest index: with 4000 medians, 0.025 × 3999 + 0.5 = 100.475 picks index
    // 100, and 0.975 picks 3899.
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
}

} // namespace

Verdict PairedShare::against(double target) const
{
    // The times are decimal fractions (the page's clock counts tenths of a millisecond): a bound
    // at the target but for their binary rounding is at the target.
    const double limit = target + 1e-9 * std::max(1.0, std::abs(target));
    if (high <= limit) {
        return Verdict::met;
    }
    // Only a low above the limit is not met; an interval straddling the limit is within noise.
    return low > limit ? Verdict::notMet : Verdict::withinNoise;
}

PairedShare pairedShare(const std::vector<double>& program, const std::vector<double>& bare, unsigned seed)
{
    // The empty check also keeps differences.size() - 1 below from wrapping round to the largest
    // size_t.
    if (program.size() != bare.size() || program.empty()) {
        throw std::invalid_argument("paired samples must be as many on each side, and some");
    }
    std::vector<double> differences(program.size());
    for (std::size_t i = 0; i < program.size(); ++i) {
        differences[i] = program[i] - bare[i];
    }
    PairedShare share;
    share.pairs = differences.size();
    share.median = medianOf(differences);
    // A fixed seed gives the same draws for the same differences under the same standard library,
    // so the interval repeats.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, differences.size() - 1);
    std::vector<double> medians;
    medians.reserve(resamples);
    std::vector<double> resample(differences.size());
    // Each resample has as many values as there were pairs, each drawn with replacement.
    for (int i = 0; i < resamples; ++i) {
        for (auto& value : resample) {
            value = differences[pick(random)];
        }
        medians.push_back(medianOf(resample));
    }
    std::sort(medians.begin(), medians.end());
    share.low = sortedAt(medians, 0.025);
    share.high = sortedAt(medians, 0.975);
    return share;
}

std::string describe(const PairedShare& share, const char* unit, int decimals)
{
    // Each {:.{}f} takes its precision from the next argument, so 0.4213 with decimals 2 prints as
    // "0.42".
    return fmt::format("median {:.{}f} {}, 95 % interval {:.{}f} to {:.{}f} {} over {} pairs{}", share.median, decimals,
                       unit, share.low, decimals, share.high, decimals, unit, share.pairs,
                       share.withinNoiseOfZero() ? " (no difference beyond the noise)" : "");
}

} // namespace vx7::bench
