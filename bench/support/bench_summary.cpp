/*
 * Collects one benchmark program's verdicts and answer checks as text lines in one shared instance
 * and writes them out at the end. figure, answers and skipped each append one line. answers also
 * adds to a running count of wrong answers, which answersRight tests. write joins the lines and
 * stores them in the file named by VX7_BENCH_SUMMARY.
 */
#include "bench/support/bench_summary.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace vx7::bench {

namespace {

// A name stays on its line.
std::string oneLine(std::string text)
{
    // A line break in a name or reason would split one record over two lines of the summary file,
    // so each becomes a space: "a\nb" turns into "a b".
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::met:
        return "met";
    case Verdict::notMet:
        return "NOT MET";
    // withinNoise lands here, and so does any value outside the three named ones.
    default:
        return "within noise";
    }
}

const char* BenchSummary::figure(const std::string& name, Verdict verdict)
{
    // The file gets hyphenated lower-case kinds that a script can split on spaces, while the
    // caller gets the printable text from verdictText.
    const char* kind = verdict == Verdict::met ? "met" : verdict == Verdict::notMet ? "not-met" : "within-noise";
    lines.push_back(fmt::format("figure {} {}", kind, oneLine(name)));
    return verdictText(verdict);
}

void BenchSummary::answers(const std::string& name, std::size_t checked, std::size_t wrong)
{
    lines.push_back(fmt::format("answers {} {} {}", checked, wrong, oneLine(name)));
    // Wrong answers add up over every call, so one check with a wrong answer keeps answersRight
    // false for the rest of the run.
    wrongAnswers += wrong;
}

void BenchSummary::skipped(const std::string& name, const std::string& why)
{
    std::printf("%s: answers NOT CHECKED (skipped): %s\n", name.c_str(), why.c_str());
    lines.push_back(fmt::format("skipped {}: {}", oneLine(name), oneLine(why)));
}

bool BenchSummary::answersRight() const
{
    return wrongAnswers == 0;
}

std::string BenchSummary::text() const
{
    std::string all;
    for (const auto& line : lines) {
        all += line + "\n";
    }
    return all;
}

bool BenchSummary::write() const
{
    const char* path = std::getenv("VX7_BENCH_SUMMARY");
    if (path == nullptr || *path == '\0') {
        // Asking for no file is not a failure.
        return true;
    }
    // Truncating replaces whatever an earlier run left in the file.
    std::ofstream file(path, std::ios::trunc);
    file << text();
    // A file that failed to open or write leaves the stream failed, so this returns false.
    return static_cast<bool>(file.flush());
}

BenchSummary& summary()
{
    // Built on the first call; every later call gets this same object.
    static BenchSummary instance;
    return instance;
}

} // namespace vx7::bench
