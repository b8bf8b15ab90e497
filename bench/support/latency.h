#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ratio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vx7::bench {

// The sample at that fraction of the sorted samples (0.5 the median).
inline double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// glibc keeps the small blocks freed of late apart and gathers them at the next request of a
// large block. Asked for here, untimed, that request spares the next timing the clean-up of what
// was freed since the last one.
inline void gatherFreedBlocks()
{
    void* large = std::malloc(4096);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// Times the body once per iteration and reports its p50 and p99 as the counters "p50_ms" and
// "p99_ms" (Unit std::milli) or "p50_us" and "p99_us" (std::micro). after runs untimed after each
// timing (to check and let go of what the body made); what it freed is gathered untimed too, so
// that the body's next large block does not pay for the check's small ones.
template <typename Unit, typename Body, typename After>
void reportPercentiles(benchmark::State& state, Body&& body, After&& after)
{
    static_assert(std::is_same_v<Unit, std::milli> || std::is_same_v<Unit, std::micro>);
    const std::string unit = std::is_same_v<Unit, std::milli> ? "ms" : "us";
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        samples.push_back(std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - start).count());
        after();
        gatherFreedBlocks();
    }
    state.counters["p50_" + unit] = percentile(samples, 0.50);
    state.counters["p99_" + unit] = percentile(samples, 0.99);
}

template <typename Unit, typename Body>
void reportPercentiles(benchmark::State& state, Body&& body)
{
    reportPercentiles<Unit>(state, std::forward<Body>(body), [] {});
}

} // namespace vx7::bench
