// The word index against the straightforward reference, in the same run: the first keystroke's
// build (cold: opening the file, reading the words and building; warm: an open file; the two
// builds in turn), memory per word, top-ten and unlimited completion, fuzzy search for mistyped
// words. Every query's answer is compared with the reference's, which shares no code with the
// program's index (its own reading of the file, collator, prefix test and edit distance); a
// difference fails the run, and answers whose reference a filter left out are reported as not
// checked. The fuzzy search's walk shared with the helpers is also timed against the lone walk
// while another program keeps a processor busy, query by query. Prints the figures, the ratios
// and the verdicts at the end.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/load_average.h"
#include "bench/support/paired_share.h"
#include "bench/word_index/bench_data.h"
#include "bench/word_index/busy_neighbour.h"
#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/shared_work.h"
#include "src/util/sqlite/database.h"
#include "src/util/unicode.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx7::app::offline::WordIndex;
using vx7::bench::benchFiles;
using vx7::bench::Samples;
using vx7::tools::ReferenceWordIndex;
using vx7::util::Collator;
using vx7::util::sqlite::Database;

constexpr std::size_t prefixQueryCount = 1000;
constexpr std::size_t fuzzyQueryCount = 300;
constexpr std::size_t topTen = 10;

// Wall time and processor time (all threads of the process) per benchmark.
std::map<std::string, Samples> samples;
// Same keys as samples. Processor time covers every thread of the process, so the work of
// fuzzy-search helper threads shows here but not in wall time.
std::map<std::string, Samples> cpuSamples;
// Only the last timing of each build name is kept, since each build overwrites it.
std::map<std::string, double> bytesPerWord;
// Each query's answer, by benchmark, in query order.
std::map<std::string, std::vector<std::string>> answers;
// The fuzzy search shared and lone beside a busy neighbour, in microseconds, by query.
std::vector<double> sharedBesideNeighbour;
std::vector<double> loneBesideNeighbour;
// Empty when the neighbour could not be started, which the summary reports as skipped.
std::optional<int> neighbourProcessor;

std::chrono::nanoseconds processCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Every allocated byte, the blocks that malloc obtains by mmap included.
std::size_t allocatedBytes()
{
    // uordblks counts the bytes in use in malloc's arenas and hblkhd the bytes in blocks taken by
    // mmap. Large vectors land in the second, so both are needed.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

const Collator& collator()
{
    // Built once and shared by every build and query of the fast index. benchBuilds creates it
    // before any timing, so no build pays for it.
    static const Collator instance("da");
    return instance;
}

WordIndex buildFast(Database& database)
{
    return vx7::app::offline::loadWordIndex(database, collator());
}

ReferenceWordIndex buildReference(Database& database)
{
    return ReferenceWordIndex::load(database);
}

// Completions in one text for both indexes: each word with its weight, lightest first.
template <typename Completions>
std::string describeCompletions(const Completions& completions)
{
    // Answers are turned into text so that the two indexes' results, which have different types,
    // can be compared string for string.
    std::string text;
    for (const auto& completion : completions) {
        text += fmt::format("{}:{} ", completion.word, completion.weight);
    }
    return text;
}

// The candidate count is part of the answer, so a different count counts as a difference even when
// the words agree.
std::string describeNearest(std::size_t candidateCount, const std::vector<std::string>& words)
{
    return fmt::format("{} candidates: {}", candidateCount, fmt::join(words, " "));
}

void addSample(const std::string& name, Clock::duration wall, std::chrono::nanoseconds cpu, std::size_t size = 0)
{
    samples[name].add(wall, size);
    cpuSamples[name].add(cpu, size);
}

void record(benchmark::State& state, const std::string& name, Clock::duration wall, std::chrono::nanoseconds cpu,
            std::size_t size = 0)
{
    // Manual time: Google Benchmark reports the wall time given here, not its own measurement.
    state.SetIterationTime(std::chrono::duration<double>(wall).count());
    addSample(name, wall, cpu, size);
}

// Cold: the file is opened, read and indexed, as the first keystroke on a dictionary does.
// Warm: the file is open and has been read once.
template <typename Build>
Clock::duration timeBuild(const std::string& name, const std::filesystem::path& file, std::size_t words,
                          std::optional<Database>& open, Build build)
{
    // Taken before the database is opened, so a cold build's figure includes its reading. In a
    // warm build the open database was allocated earlier and is not counted.
    const std::size_t before = allocatedBytes();
    const auto cpuStart = processCpuTime();
    const auto start = Clock::now();
    std::optional<Database> database;
    if (!open) {
        database.emplace(file);
    }
    // Warm builds use the database already open. Cold builds use the one opened just above, inside
    // the timed span.
    auto index = build(open ? *open : *database);
    const auto elapsed = Clock::now() - start;
    const auto cpu = processCpuTime() - cpuStart;
    // What stays is the index alone.
    database.reset();
    // The index is still alive here and the database is gone, so the difference is what the index
    // keeps. For example, 4.8 MB more for 100000 words is 48 bytes per word.
    bytesPerWord[name] = static_cast<double>(allocatedBytes() - before) / static_cast<double>(words);
    // Stops the compiler from dropping the build. The index is freed on return, after the memory
    // reading.
    benchmark::DoNotOptimize(index);
    addSample(name, elapsed, cpu);
    return elapsed;
}

std::string buildName(bool cold, bool fast, const std::string& label)
{
    return fmt::format("build/{}/{}/{}", cold ? "cold" : "warm", fast ? "fast" : "reference", label);
}

// The program's build and the reference's take turns, which goes first alternating, so that a
// slow spell of the machine falls on both alike.
void benchBuilds(benchmark::State& state, const std::string& label, const std::filesystem::path& file,
                 std::size_t words, bool cold)
{
    (void)collator();
    // A warm run first builds both indexes once on the open file, so the timed builds find its
    // pages and caches already read.
    std::optional<Database> open;
    if (!cold) {
        open.emplace(file);
        (void)buildFast(*open);
        (void)buildReference(*open);
    }
    std::size_t turn = 0;
    for (auto _ : state) {
        Clock::duration both{};
        // Even turns time the program's build first, odd turns the reference's.
        for (const bool fast : {turn % 2 == 0, turn % 2 != 0}) {
            const std::string name = buildName(cold, fast, label);
            both += fast ? timeBuild(name, file, words, open, buildFast)
                         : timeBuild(name, file, words, open, buildReference);
        }
        ++turn;
        // One iteration is worth both builds together. The per-build figures come from the samples
        // instead.
        state.SetIterationTime(std::chrono::duration<double>(both).count());
    }
    // The figure comes from the program's last build of this kind.
    state.counters["bytes_per_word"] = bytesPerWord[buildName(cold, true, label)];
}

const WordIndex& fastIndex(const std::filesystem::path& file)
{
    // One index per file for the whole run. unique_ptr keeps each index at a fixed address while
    // the map grows, so the returned references stay valid.
    static std::map<std::filesystem::path, std::unique_ptr<WordIndex>> built;
    auto& index = built[file];
    if (!index) {
        // The database closes once the build returns, and the index is then queried without it.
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

// Runs every query once, timing each, and keeps its answer. query returns the answer and a
// size for the figures.
using Query = std::function<std::pair<std::string, std::size_t>(const std::string&)>;

void registerQueries(const std::string& name, const std::vector<std::string>& queries, std::function<Query()> prepare)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, &queries, prepare](benchmark::State& state) {
                                     // prepare runs inside the benchmark, not at registration, so
                                     // building the index falls before the first timed query and
                                     // no benchmark filtered out pays for it.
                                     const Query query = prepare();
                                     auto& answered = answers[name];
                                     // One slot per query, filled in query order whatever the
                                     // iteration count.
                                     answered.assign(queries.size(), {});
                                     std::size_t next = 0;
                                     for (auto _ : state) {
                                         const std::size_t at = next++ % queries.size();
                                         const auto cpuStart = processCpuTime();
                                         const auto start = Clock::now();
                                         // Only the query is timed. Turning the answer into text
                                         // is done inside query, so it is timed along with it.
                                         auto [answer, size] = query(queries[at]);
                                         const auto elapsed = Clock::now() - start;
                                         record(state, name, elapsed, processCpuTime() - cpuStart, size);
                                         answered[at] = std::move(answer);
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(queries.size()))
        ->Unit(benchmark::kMicrosecond);
}

const std::vector<std::string>& prefixes()
{
    // Drawn once from the list's words and shared by the fast and reference benchmarks, so both
    // answer the same prefixes in the same order.
    static const auto queries = vx7::bench::completionPrefixes(benchFiles().listWords, prefixQueryCount);
    return queries;
}

const std::vector<std::string>& typos()
{
    static const auto queries = vx7::bench::typoQueries(benchFiles().listWords, fuzzyQueryCount);
    return queries;
}

std::string listLabel()
{
    // Words counted in thousands, rounded down. 12345 words give "12k".
    return fmt::format("{}k", benchFiles().listWords.size() / 1000);
}

std::string millionLabel()
{
    return fmt::format("{}k", benchFiles().millionWords.size() / 1000);
}

std::string besideNeighbourName(bool shared)
{
    return fmt::format("fuzzy/{}-beside-neighbour/{}", shared ? "shared" : "lone", listLabel());
}

// Each query twice, with the helpers and without, which goes first alternating, while a
// neighbour keeps a processor busy: a helper that joins and then waits for its processor must
// not make the shared walk slower than the lone one. A lone walk before them finds both warm,
// so that neither pays for the first read of the query's words.
void registerSharedBesideNeighbour(const std::filesystem::path& file)
{
    // One benchmark writes results under two names, the shared and the lone one, which
    // printSummary and the answer check look up.
    const std::string name = fmt::format("fuzzy/shared-and-lone-beside-neighbour/{}", listLabel());
    benchmark::RegisterBenchmark(name.c_str(),
                                 [file](benchmark::State& state) {
                                     const auto& index = fastIndex(file);
                                     const auto& queries = typos();
                                     // The shared walk uses the processor helpers. A default
                                     // Helpers is what this code uses for the lone walk.
                                     const vx7::util::Helpers shared = vx7::util::processorHelpers();
                                     const vx7::util::Helpers lone;
                                     auto& sharedAnswers = answers[besideNeighbourName(true)];
                                     auto& loneAnswers = answers[besideNeighbourName(false)];
                                     sharedAnswers.assign(queries.size(), {});
                                     loneAnswers.assign(queries.size(), {});
                                     sharedBesideNeighbour.assign(queries.size(), 0);
                                     loneBesideNeighbour.assign(queries.size(), 0);
                                     // Started after setup, so the busy processor only overlaps
                                     // the query loop. It is destroyed when the lambda returns,
                                     // which kills the child.
                                     const vx7::bench::BusyNeighbour neighbour;
                                     neighbourProcessor = neighbour.busyProcessor();
                                     std::size_t next = 0;
                                     for (auto _ : state) {
                                         const std::size_t at = next++ % queries.size();
                                         Clock::duration both{};
                                         (void)index.findNearestWords(queries[at], "k", collator(), lone);
                                         // Even queries run the shared walk first, odd queries the
                                         // lone one.
                                         for (const bool sharedTurn : {at % 2 == 0, at % 2 != 0}) {
                                             const auto start = Clock::now();
                                             const auto nearest = index.findNearestWords(queries[at], "k", collator(),
                                                                                         sharedTurn ? shared : lone);
                                             const auto elapsed = Clock::now() - start;
                                             both += elapsed;
                                             (sharedTurn ? sharedBesideNeighbour : loneBesideNeighbour)[at] =
                                                 std::chrono::duration<double, std::micro>(elapsed).count();
                                             (sharedTurn ? sharedAnswers : loneAnswers)[at] =
                                                 describeNearest(nearest.candidateCount, nearest.words);
                                         }
                                         // The warm-up walk is left out, and the two timed walks
                                         // count together.
                                         state.SetIterationTime(std::chrono::duration<double>(both).count());
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(fuzzyQueryCount))
        ->Unit(benchmark::kMicrosecond);
}

void registerBenchmarks()
{
    const auto& files = benchFiles();
    struct Source {
        std::string label;
        std::filesystem::path file;
        std::size_t words;
    };
    // The same build benchmarks run for the word list and for the million words.
    for (const Source& source : {Source{listLabel(), files.listFile, files.listWords.size()},
                                 Source{millionLabel(), files.millionFile, files.millionWords.size()}}) {
        for (const bool cold : {true, false}) {
            const std::string name = fmt::format("build/{}/{}", cold ? "cold" : "warm", source.label);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State& state) {
                                             benchBuilds(state, source.label, source.file, source.words, cold);
                                         })
                ->UseManualTime()
                ->Iterations(4)
                ->Unit(benchmark::kMillisecond);
        }
    }

    // Completion and fuzzy search run on the word list's file only. The lambdas copy the path,
    // since they run after this function returns.
    const auto file = files.listFile;
    const std::vector<std::string> keys = {"k"};
    for (const auto& [kind, limit] : {std::pair{std::string("top10"), topTen},
                                      std::pair{std::string("all"), vx7::app::offline::allCompletions}}) {
        // prepare builds or fetches the index. The query lambda holds a reference to the static
        // map's entry, which outlives the benchmark.
        registerQueries("complete/" + kind + "/fast/" + listLabel(), prefixes(), [=] {
            const auto& index = fastIndex(file);
            return Query([&index, keys, limit](const std::string& prefix) {
                // The program's index takes the prefix as UTF-16 along with the collator, while
                // the reference takes the UTF-8 text as it is.
                const auto found = index.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator(), limit);
                return std::pair{describeCompletions(found), found.size()};
            });
        });
        registerQueries("complete/" + kind + "/reference/" + listLabel(), prefixes(), [=] {
            const auto& index = referenceIndex(file);
            return Query([&index, keys, limit](const std::string& prefix) {
                const auto found = index.findWordsWithPrefix(prefix, keys, limit);
                return std::pair{describeCompletions(found), found.size()};
            });
        });
    }
    // Uses the processor helpers, as the program does. The size recorded is the candidate count,
    // which the summary averages as "candidates".
    registerQueries("fuzzy/fast/" + listLabel(), typos(), [=] {
        const auto& index = fastIndex(file);
        return Query([&index](const std::string& word) {
            const auto nearest = index.findNearestWords(word, "k", collator(), vx7::util::processorHelpers());
            return std::pair{describeNearest(nearest.candidateCount, nearest.words), nearest.candidateCount};
        });
    });
    registerQueries("fuzzy/reference/" + listLabel(), typos(), [=] {
        const auto& index = referenceIndex(file);
        return Query([&index](const std::string& word) {
            const auto nearest = index.findNearestWords(word, "k");
            return std::pair{describeNearest(nearest.candidateCount, nearest.words), nearest.candidateCount};
        });
    });
    registerSharedBesideNeighbour(file);
}

// A benchmark filtered out on the command line leaves no samples, and its figures and verdicts are
// skipped.
bool have(const std::string& name)
{
    return samples.contains(name) && !samples[name].empty();
}

const char* verdict(const std::string& figure, bool met)
{
    return vx7::bench::summary().figure(figure, met);
}

// Compares every answer of the program's index with the reference's; false on any difference.
// Without the reference's answers, the index's are reported as not checked.
bool answersAgree(const std::vector<std::string>& queries, const std::string& fast, const std::string& reference)
{
    // A null answer list stands for a benchmark that did not run. checkAnswers then reports the
    // program's answers as not checked.
    const auto answersOf = [](const std::string& name) { return answers.contains(name) ? &answers[name] : nullptr; };
    return vx7::bench::checkAnswers(vx7::bench::summary(), fast, "the reference's (" + reference + ")", queries,
                                    answersOf(fast), answersOf(reference));
}

// Prints the figures and verdicts; false when an answer differs from the reference's.
bool printSummary(const std::string& loadBefore)
{
    const std::string list = listLabel();
    std::printf("\nWord index figures: the program's index against the reference, same run. Times are wall clock,\n"
                "the process's processor time in brackets. Load average before: %s, after: %s.\n",
                loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    // The cold build limits are 300 ms for the word list and 1000 ms for the million words.
    for (const auto& [label, limit] : {std::pair{list, 300.0}, std::pair{millionLabel(), 1000.0}}) {
        for (const std::string temperature : {"cold", "warm"}) {
            const std::string fast = buildName(temperature == "cold", true, label);
            const std::string reference = buildName(temperature == "cold", false, label);
            if (!have(fast) || !have(reference)) {
                continue;
            }
            // Medians are in microseconds, so dividing by 1000 gives milliseconds.
            const double wall = samples[fast].percentile(50) / 1000.0;
            // For example, a median of 900 ms for the reference against 250 ms for the program
            // gives 3.6, which meets the target of at least 3.
            const double ratio = samples[reference].percentile(50) / 1000.0 / wall;
            std::printf("build %s, %s words: %.0f ms (%.0f ms), reference %.0f ms (%.0f ms); ratio %.1f", temperature.c_str(),
                        label.c_str(), wall, cpuSamples[fast].percentile(50) / 1000.0,
                        samples[reference].percentile(50) / 1000.0, cpuSamples[reference].percentile(50) / 1000.0,
                        ratio);
            // Verdicts are given for cold builds only. Warm builds just print their times.
            if (temperature == "cold") {
                const std::string build = "cold build of " + label + " words";
                const char* ratioMet = verdict(build + ", ratio to the reference >= 3", ratio >= 3);
                const char* wallMet = verdict(fmt::format("{} <= {:.0f} ms", build, limit), wall <= limit);
                const char* bytesMet = verdict(build + ", bytes per word <= 48", bytesPerWord[fast] <= 48);
                std::printf(", at least 3: %s; limit %.0f ms: %s; %.1f bytes per word (reference %.1f), limit 48: %s",
                            ratioMet, limit, wallMet, bytesPerWord[fast], bytesPerWord[reference], bytesMet);
            }
            std::printf("\n");
        }
    }
    const auto figures = [](const std::string& what, const std::string& name, const std::string& fast,
                            const std::string& reference, double p99Limit, double ratioTarget,
                            double p99RatioTarget = 0) {
        if (!have(fast)) {
            return;
        }
        const auto& s = samples[fast];
        std::printf("%s (%.0f on average): p50 %.1f us, p99 %.1f us (%.1f us)", what.c_str(), s.meanSize(),
                    s.percentile(50), s.percentile(99), cpuSamples[fast].percentile(99));
        if (p99Limit > 0) {
            std::printf("; p99 limit %.0f us: %s", p99Limit,
                        verdict(fmt::format("{} p99 <= {:.0f} us", name, p99Limit), s.percentile(99) <= p99Limit));
        }
        if (have(reference)) {
            const auto& r = samples[reference];
            // Reference mean over program mean, so 20 means the program is twenty times faster on
            // average.
            const double ratio = r.mean() / s.mean();
            std::printf("; reference p50 %.0f us, p99 %.0f us; ratio on the mean %.1f, at p99 %.1f", r.percentile(50),
                        r.percentile(99), ratio, r.percentile(99) / s.percentile(99));
            if (ratioTarget > 0) {
                std::printf(", at least %.0f: %s", ratioTarget,
                            verdict(fmt::format("{} mean ratio to the reference >= {:.0f}", name, ratioTarget),
                                    ratio >= ratioTarget));
            }
            if (p99RatioTarget > 0) {
                const double atP99 = r.percentile(99) / s.percentile(99);
                std::printf("; at p99 at least %.0f: %s", p99RatioTarget,
                            verdict(fmt::format("{} p99 ratio to the reference >= {:.0f}", name, p99RatioTarget),
                                    atP99 >= p99RatioTarget));
            }
        }
        std::printf("\n");
    };
    figures("top-ten completion, 1-4 letters, " + list + " words, words answered", "top-ten completion",
            "complete/top10/fast/" + list, "complete/top10/reference/" + list, 50, 20);
    figures("unlimited completion, 1-4 letters, " + list + " words, words answered", "unlimited completion",
            "complete/all/fast/" + list, "complete/all/reference/" + list, 0, 0);
    // The search shares its walk out among the processors the process may run on, as the program
    // does: within 2 ms on 2, within 1 ms on 8 or more (4 ms over their number in between).
    const std::size_t processors = vx7::util::availableProcessors();
    // 4000 µs over the number of processors, kept between 1000 and 2000. One or two processors
    // give 2000 µs, three give 1333 µs, four or more give 1000 µs.
    const double fuzzyLimit = std::clamp(4000.0 / static_cast<double>(processors), 1000.0, 2000.0);
    std::printf("(the fuzzy search runs on %zu processors)\n", processors);
    figures("fuzzy search, mistyped words of 4-12 letters, " + list + " words, candidates", "fuzzy search",
            "fuzzy/fast/" + list, "fuzzy/reference/" + list, fuzzyLimit, 20, 50);

    // Empty when the shared-beside-neighbour benchmark did not run.
    if (!sharedBesideNeighbour.empty()) {
        const std::string figure = "fuzzy search shared beside a busy neighbour, no slower than alone";
        if (!neighbourProcessor) {
            vx7::bench::summary().skipped(figure, "the process may run on one processor only");
        } else {
            const auto share = vx7::bench::pairedShare(sharedBesideNeighbour, loneBesideNeighbour);
            // Takes a copy, since nth_element reorders it. The rank is n × 99 / 100 rounded down,
            // so 297 of 300.
            const auto p99 = [](std::vector<double> times) {
                const auto at = times.begin() + static_cast<std::ptrdiff_t>(times.size() * 99 / 100);
                std::nth_element(times.begin(), at, times.end());
                return *at;
            };
            std::printf("fuzzy search with processor %d kept busy by another program: p99 %.1f us shared with the "
                        "helpers, %.1f us alone; shared less alone, query by query, %s; target no slower beyond the "
                        "noise: %s\n",
                        *neighbourProcessor, p99(sharedBesideNeighbour), p99(loneBesideNeighbour),
                        vx7::bench::describe(share, "us", 1).c_str(), verdict(figure, share.low <= 0));
        }
    }

    // &= evaluates every check even after one has failed, so every difference gets reported.
    bool agree = true;
    for (const std::string kind : {"top10", "all"}) {
        agree &= answersAgree(prefixes(), "complete/" + kind + "/fast/" + list, "complete/" + kind + "/reference/" + list);
    }
    agree &= answersAgree(typos(), "fuzzy/fast/" + list, "fuzzy/reference/" + list);
    for (const bool shared : {true, false}) {
        // The shared and lone walks beside the neighbour are both checked against the reference's
        // fuzzy answers.
        agree &= answersAgree(typos(), besideNeighbourName(shared), "fuzzy/reference/" + list);
    }
    return agree;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // An argument that Google Benchmark does not know ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    int status = 0;
    try {
        // Read before registration, which writes the dictionary files, so the figure shows the
        // machine's load before this run adds to it.
        const std::string loadBefore = vx7::bench::loadAverage();
        registerBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (!printSummary(loadBefore)) {
            std::printf("The index answered differently from the reference.\n");
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "word_index_bench: %s (the word list comes with: bash scripts/install-deps.sh bench)\n",
                     e.what());
        status = 1;
    }
    // Runs after success and after an exception alike, so the temporary files are removed and the
    // summary is written either way.
    vx7::bench::removeBenchFiles();
    vx7::bench::summary().write();
    return status;
}
