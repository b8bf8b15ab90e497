#pragma once

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_summary.h"
#include "bench/support/load_average.h"

namespace vx7::bench {

// Runs the benchmarks registered, then the report, which gets the load average from before the
// run and says whether every answer was right; writes the run's summary. 1 for unknown
// arguments or a wrong answer, else 0.
inline int runBenchmarks(int argc, char** argv, const std::function<bool(const std::string& loadBefore)>& report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string loadBefore = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool right = report(loadBefore) && summary().answersRight();
    summary().write();
    return right ? 0 : 1;
}

} // namespace vx7::bench
