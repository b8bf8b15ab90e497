#pragma once

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/load_average.h"

namespace vx7::bench {

// Runs the benchmarks registered, then the summary, which gets the load average from before the
// run and says whether every answer was as the reference's. 1 for unknown arguments or a
// different answer, else 0.
inline int runBenchmarks(int argc, char** argv, const std::function<bool(const std::string& loadBefore)>& summary)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string loadBefore = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return summary(loadBefore) ? 0 : 1;
}

} // namespace vx7::bench
