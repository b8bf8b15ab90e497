#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx7::bench {

// A figure against its target. Within noise: the spread of the measurement reaches both sides
// of the target, so the run cannot tell.
enum class Verdict { met, notMet, withinNoise };

// "met", "NOT MET" or "within noise".
const char* verdictText(Verdict verdict);

// What one benchmark program found: each figure's verdict and each answer check, for the
// summary that scripts/bench.sh prints at the end of a run. The program writes it to the file
// that VX7_BENCH_SUMMARY names, one line each:
//   figure met|not-met|within-noise <name>
//   answers <checked> <wrong> <name>
//   skipped <name>: <why>
class BenchSummary {
public:
    // Records the figure's verdict and gives its text.
    const char* figure(const std::string& name, Verdict verdict);
    const char* figure(const std::string& name, bool met) { return figure(name, met ? Verdict::met : Verdict::notMet); }
    // Records a check of answers against what they must be.
    void answers(const std::string& name, std::size_t checked, std::size_t wrong);
    // Records answers that were timed but could not be checked, and prints why.
    void skipped(const std::string& name, const std::string& why);

    // Whether every answer checked was right.
    bool answersRight() const;
    std::string text() const;
    // To the file that VX7_BENCH_SUMMARY names, when it is set; false when it cannot be written.
    bool write() const;

private:
    std::vector<std::string> lines;
    std::size_t wrongAnswers = 0;
};

// The program's summary.
BenchSummary& summary();

} // namespace vx7::bench
