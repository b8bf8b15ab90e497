// The word index against the straightforward reference, in the same run: build time, memory per
// word, completion of short prefixes and fuzzy search. Prints the figures and ratios at the end.
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <exception>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/word_index/bench_data.h"
#include "src/app/offline/dictionary_statements.h"
#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/sqlite/database.h"
#include "src/util/unicode.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx7::app::offline::WordEntry;
using vx7::app::offline::WordIndex;
using vx7::bench::benchFiles;
using vx7::bench::Samples;
using vx7::tools::ReferenceWordIndex;
using vx7::util::Collator;
using vx7::util::sqlite::Database;

constexpr std::size_t prefixQueryCount = 2000;
constexpr std::size_t fuzzyQueryCount = 400;
constexpr std::size_t referenceFuzzyQueryCount = 100;

// Wall time, and the time the measuring thread spent on a core (the figure a busy machine
// distorts least), per benchmark.
std::map<std::string, Samples> samples;
std::map<std::string, Samples> cpuSamples;

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
std::map<std::string, double> bytesPerWord;

const Collator& collator()
{
    static const Collator instance("da");
    return instance;
}

// The synchronous part of a build as the first keystroke waits for it: the word query, then
// the index.
WordIndex buildFast(Database& database)
{
    return vx7::app::offline::loadWordIndex(database, collator());
}

ReferenceWordIndex buildReference(Database& database)
{
    const auto rows = database.execute(vx7::app::offline::statements::words);
    return ReferenceWordIndex::build(rows, collator());
}

std::size_t allocatedBytes()
{
    return mallinfo2().uordblks;
}

template <typename Build>
void benchBuild(benchmark::State& state, const std::string& name, const std::filesystem::path& file,
                std::size_t words, Build build)
{
    Database database(file);
    (void)collator();
    for (auto _ : state) {
        const std::size_t before = allocatedBytes();
        const auto cpuStart = threadCpuTime();
        const auto start = Clock::now();
        auto index = build(database);
        const auto elapsed = Clock::now() - start;
        cpuSamples[name].add(threadCpuTime() - cpuStart);
        const std::size_t after = allocatedBytes();
        benchmark::DoNotOptimize(index);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        samples[name].add(elapsed);
        bytesPerWord[name] = static_cast<double>(after - before) / static_cast<double>(words);
    }
    state.counters["bytes_per_word"] = bytesPerWord[name];
}

const WordIndex& fastIndex(const std::filesystem::path& file)
{
    static std::map<std::filesystem::path, std::unique_ptr<WordIndex>> built;
    auto& index = built[file];
    if (!index) {
        Database database(file);
        index = std::make_unique<WordIndex>(buildFast(database));
    }
    return *index;
}

const ReferenceWordIndex& referenceIndex(const std::filesystem::path& file)
{
    static std::map<std::filesystem::path, std::unique_ptr<ReferenceWordIndex>> built;
    auto& index = built[file];
    if (!index) {
        Database database(file);
        index = std::make_unique<ReferenceWordIndex>(buildReference(database));
    }
    return *index;
}

// Runs one query per iteration, timing each.
void benchQueries(benchmark::State& state, const std::string& name, const std::vector<std::string>& queries,
                  const std::function<std::size_t(const std::string&)>& query)
{
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& text = queries[next++ % queries.size()];
        const auto cpuStart = threadCpuTime();
        const auto start = Clock::now();
        const std::size_t size = query(text);
        const auto elapsed = Clock::now() - start;
        cpuSamples[name].add(threadCpuTime() - cpuStart, size);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        samples[name].add(elapsed, size);
    }
}

void registerBenchmarks()
{
    const auto& files = benchFiles();
    const std::string listLabel = fmt::format("{}k", files.listWords.size() / 1000);
    const std::string millionLabel = fmt::format("{}k", files.millionWords.size() / 1000);
    struct Source {
        std::string label;
        std::filesystem::path file;
        std::size_t words;
    };
    const Source list{listLabel, files.listFile, files.listWords.size()};
    const Source million{millionLabel, files.millionFile, files.millionWords.size()};

    for (const auto& source : {list, million}) {
        const std::string fast = "build/fast/" + source.label;
        benchmark::RegisterBenchmark(fast.c_str(),
                                     [fast, source](benchmark::State& state) {
                                         benchBuild(state, fast, source.file, source.words, buildFast);
                                     })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        const std::string reference = "build/reference/" + source.label;
        benchmark::RegisterBenchmark(reference.c_str(),
                                     [reference, source](benchmark::State& state) {
                                         benchBuild(state, reference, source.file, source.words, buildReference);
                                     })
            ->UseManualTime()
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }

    static const auto prefixes = vx7::bench::prefixQueries(files.millionWords, prefixQueryCount);
    benchmark::RegisterBenchmark(("prefix/fast/" + millionLabel).c_str(),
                                 [name = "prefix/fast/" + millionLabel, file = million.file](benchmark::State& state) {
                                     const auto& index = fastIndex(file);
                                     const std::vector<std::string> keys = {"k"};
                                     benchQueries(state, name, prefixes, [&](const std::string& prefix) {
                                         return index.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator())
                                             .size();
                                     });
                                 })
        ->UseManualTime()
        ->Iterations(prefixQueryCount)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("prefix/reference/" + millionLabel).c_str(),
                                 [name = "prefix/reference/" + millionLabel, file = million.file](benchmark::State& state) {
                                     const auto& index = referenceIndex(file);
                                     const std::vector<std::string> keys = {"k"};
                                     benchQueries(state, name, prefixes, [&](const std::string& prefix) {
                                         return index.findWordsWithPrefix(prefix, keys, collator()).size();
                                     });
                                 })
        ->UseManualTime()
        ->Iterations(prefixQueryCount)
        ->Unit(benchmark::kMicrosecond);

    static const auto missing = vx7::bench::missingPrefixes(files.millionWords, 200);
    for (const std::string kind : {"fast", "reference"}) {
        const std::string name = "prefix-missing/" + kind + "/" + millionLabel;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, kind, file = million.file](benchmark::State& state) {
                                         const std::vector<std::string> keys = {"k"};
                                         benchQueries(state, name, missing, [&](const std::string& prefix) {
                                             return kind == "fast"
                                                        ? fastIndex(file)
                                                              .findWordsWithPrefix(vx7::util::toUtf16(prefix), keys,
                                                                                   collator())
                                                              .size()
                                                        : referenceIndex(file)
                                                              .findWordsWithPrefix(prefix, keys, collator())
                                                              .size();
                                         });
                                     })
            ->UseManualTime()
            ->Iterations(1000)
            ->Unit(benchmark::kMicrosecond);
    }

    static const auto fuzzyWords = vx7::bench::fuzzyQueries(files.listWords, fuzzyQueryCount);
    for (const auto& source : {list, million}) {
        const std::string fast = "fuzzy/fast/" + source.label;
        benchmark::RegisterBenchmark(fast.c_str(),
                                     [fast, file = source.file](benchmark::State& state) {
                                         const auto& index = fastIndex(file);
                                         benchQueries(state, fast, fuzzyWords, [&](const std::string& word) {
                                             return index.findNearestWords(word, "k").candidateCount;
                                         });
                                     })
            ->UseManualTime()
            ->Iterations(fuzzyQueryCount)
            ->Unit(benchmark::kMicrosecond);
        const std::string reference = "fuzzy/reference/" + source.label;
        benchmark::RegisterBenchmark(reference.c_str(),
                                     [reference, file = source.file](benchmark::State& state) {
                                         const auto& index = referenceIndex(file);
                                         benchQueries(state, reference, fuzzyWords, [&](const std::string& word) {
                                             return index.findNearestWords(word, "k").candidateCount;
                                         });
                                     })
            ->UseManualTime()
            ->Iterations(referenceFuzzyQueryCount)
            ->Unit(benchmark::kMicrosecond);
    }
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

void printSummary()
{
    const auto& files = benchFiles();
    const std::string list = fmt::format("{}k", files.listWords.size() / 1000);
    const std::string million = fmt::format("{}k", files.millionWords.size() / 1000);
    const auto have = [](const std::string& name) { return samples.count(name) && !samples[name].empty(); };
    std::printf("\nWord index figures: the program's index against the reference, same run, one thread.\n"
                "Times are wall clock, with the thread's own processor time in brackets; limits are judged on\n"
                "the processor time, which a busy machine distorts least.\n");
    for (const auto& [label, limit] : {std::pair{list, 250.0}, std::pair{million, 1000.0}}) {
        const std::string fast = "build/fast/" + label;
        const std::string reference = "build/reference/" + label;
        if (!have(fast)) {
            continue;
        }
        const double wall = samples[fast].percentile(50) / 1000.0;
        const double cpu = cpuSamples[fast].percentile(50) / 1000.0;
        std::printf("build %s words: %.0f ms (%.0f ms), limit %.0f ms: %s; %.1f bytes per word, limit 48: %s\n",
                    label.c_str(), wall, cpu, limit, verdict(cpu <= limit), bytesPerWord[fast],
                    verdict(bytesPerWord[fast] <= 48));
        if (have(reference)) {
            const double referenceWall = samples[reference].percentile(50) / 1000.0;
            const double referenceCpu = cpuSamples[reference].percentile(50) / 1000.0;
            std::printf("    reference %.0f ms (%.0f ms), %.1f bytes per word; ratio %.1f (%.1f)\n", referenceWall,
                        referenceCpu, bytesPerWord[reference], referenceWall / wall, referenceCpu / cpu);
        }
    }
    const std::string prefixFast = "prefix/fast/" + million;
    const std::string prefixReference = "prefix/reference/" + million;
    const std::string missingFast = "prefix-missing/fast/" + million;
    const std::string missingReference = "prefix-missing/reference/" + million;
    if (have(prefixFast) && have(missingFast)) {
        const auto& s = samples[prefixFast];
        const auto& miss = samples[missingFast];
        const double fixed = cpuSamples[missingFast].percentile(99);
        std::printf("completion, 2-3 letters, %s words: binary search and walk, no words returned: p50 %.1f us, "
                    "p99 %.1f us (%.1f us), limit 50 us: %s\n",
                    million.c_str(), miss.percentile(50), miss.percentile(99), fixed, verdict(fixed <= 50));
        std::printf("    with the words returned (%.0f on average): p50 %.0f us, p99 %.0f us (%.0f us); %.2f us per "
                    "word returned\n",
                    s.meanSize(), s.percentile(50), s.percentile(99), cpuSamples[prefixFast].percentile(99),
                    s.costPerElement(miss.percentile(50)));
        if (have(prefixReference) && have(missingReference)) {
            const auto& r = samples[prefixReference];
            std::printf("    reference: no words p99 %.1f us; with words p50 %.0f us, p99 %.0f us; ratio at p99 %.1f, on "
                        "the mean %.1f\n",
                        samples[missingReference].percentile(99), r.percentile(50), r.percentile(99),
                        r.percentile(99) / s.percentile(99), r.mean() / s.mean());
        }
    }
    for (const auto& label : {list, million}) {
        const std::string fast = "fuzzy/fast/" + label;
        const std::string reference = "fuzzy/reference/" + label;
        if (!have(fast)) {
            continue;
        }
        const auto& s = samples[fast];
        const auto& c = cpuSamples[fast];
        const bool judged = label == list;
        std::printf("fuzzy, 4-10 letters, %s words (%.0f candidates on average): p50 %.0f us (%.0f us), p99 %.0f us "
                    "(%.0f us)%s\n",
                    label.c_str(), s.meanSize(), s.percentile(50), c.percentile(50), s.percentile(99), c.percentile(99),
                    judged ? fmt::format(", limit 5000 us: {}", verdict(c.percentile(99) <= 5000)).c_str() : "");
        if (have(reference)) {
            const auto& r = samples[reference];
            const double ratio = cpuSamples[reference].mean() / c.mean();
            std::printf("    reference p50 %.0f us, p99 %.0f us; ratio on the mean %.1f (%.1f), at p99 %.1f%s\n",
                        r.percentile(50), r.percentile(99), r.mean() / s.mean(), ratio,
                        r.percentile(99) / s.percentile(99),
                        judged ? fmt::format(", at least 5: {}", verdict(ratio >= 5)).c_str() : "");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    try {
        registerBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printSummary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "word_index_bench: %s (the word list comes with: bash scripts/install-deps.sh bench)\n",
                     e.what());
        vx7::bench::removeBenchFiles();
        return 1;
    }
    vx7::bench::removeBenchFiles();
    return 0;
}
