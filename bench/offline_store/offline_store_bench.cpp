// Offline look-ups through the store over five installed dictionaries of the Danish word list
// (313k words each), once the word indexes exist: a search with its article, and top-ten
// completion of prefixes of 1 to 4 letters; a fifth of the words looked up are absent from the
// list. Each runs against a reference in the same run: the search asks the dictionaries one
// after the other and reads the article straight from its dictionary; the completion asks every
// dictionary for all its completions and keeps the ten heaviest. Every answer of both is checked
// against what the bench wrote, worked out without the program's code: the hits and the article,
// by its content, from the word list and the entries' texts; the completions from the words and
// weights by the reference word index. A wrong answer fails the run. Prints the figures, the
// targets and verdicts, and the load average at the end.
//
// Word list: VX7_BENCH_WORDS, else /usr/share/dict/danish (scripts/install-deps.sh bench).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/util/thread_pool.h"
#include "src/util/unicode.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/bench_words.h"
#include "bench/support/load_average.h"
#include "tools/mkdict/dictionary_builder.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using namespace vx7;
using bench::benchDictionary;
using bench::wordListPath;

constexpr int dictionaryCount = 5;
constexpr std::size_t sampleSize = 1000;
constexpr double completionLimitMs = 0.5;
// A look-up with its article is answered well within a frame.
constexpr double searchLimitMs = 1.0;


double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

double mean(const std::vector<double>& samples)
{
    double sum = 0;
    for (const double sample : samples) {
        sum += sample;
    }
    return sum / static_cast<double>(samples.size());
}

// The installed dictionaries, opened by one store with every word index built, and the words
// and prefixes looked up.
class Installed {
public:
    Installed()
    {
        spdlog::set_level(spdlog::level::warn);
        util::createStaticThreadPool();
        words_ = tools::readWordList(wordListPath());
        for (int number = 1; number <= dictionaryCount; ++number) {
            auto description = benchDictionary(number, words_);
            auto path = app::offline::dictionaryFilePath(description.id, 1);
            std::filesystem::create_directories(path.parent_path());
            tools::writeDictionary(description, path);
            methodIds_.push_back(description.methods[0].id);
        }
        run(offline_.loadDictionaries());
        // The first completion builds every index.
        run(offline_.wordSuggestions("a", methodIds_));

        const std::set<std::string> known(words_.begin(), words_.end());
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, words_.size() - 1);
        while (sample_.size() < sampleSize) {
            auto word = words_[pick(random)];
            if (sample_.size() % 5 == 4) {
                // Absent: a letter doubled somewhere, as a slip of the finger does.
                auto units = util::toUtf16(word);
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(random() % units.size()), units.back());
                word = util::toUtf8(units);
                if (known.contains(word)) {
                    continue;
                }
            }
            const auto units = util::toUtf16(word);
            const std::size_t length = std::min<std::size_t>(1 + sample_.size() % 4, units.size());
            prefixes_.push_back(util::toUtf8(units.substr(0, length)));
            sample_.push_back(std::move(word));
        }
    }

    template <typename T>
    T run(lazy<T> task)
    {
        return testing::runLazy(std::move(task), *platform_);
    }

    app::offline::Offline& offline() { return offline_; }
    const std::vector<std::string>& words() const { return words_; }
    const std::vector<std::string>& methodIds() const { return methodIds_; }
    const std::vector<std::string>& sample() const { return sample_; }
    const std::vector<std::string>& prefixes() const { return prefixes_; }

private:
    testing::ScopedFakePlatform platform_;
    app::TerminationFlag app_;
    app::offline::Offline offline_{app_};
    std::vector<std::string> words_;
    std::vector<std::string> methodIds_;
    std::vector<std::string> sample_;
    std::vector<std::string> prefixes_;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

// Milliseconds and answers per benchmark, in query order.
std::map<std::string, std::vector<double>> milliseconds;
std::map<std::string, std::vector<std::string>> answers;

using Query = std::function<std::string(Installed&, const std::string&)>;

void registerQueries(const std::string& name, bool prefixes, Query query)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, prefixes, query](benchmark::State& state) {
                                     auto& data = installed();
                                     const auto& queries = prefixes ? data.prefixes() : data.sample();
                                     auto& answered = answers[name];
                                     answered.assign(queries.size(), {});
                                     std::size_t next = 0;
                                     for (auto _ : state) {
                                         const std::size_t at = next++ % queries.size();
                                         const auto start = std::chrono::steady_clock::now();
                                         answered[at] = query(data, queries[at]);
                                         const std::chrono::duration<double, std::milli> elapsed =
                                             std::chrono::steady_clock::now() - start;
                                         state.SetIterationTime(elapsed.count() / 1000.0);
                                         milliseconds[name].push_back(elapsed.count());
                                     }
                                 })
        ->UseManualTime()
        ->Iterations(sampleSize)
        ->Unit(benchmark::kMillisecond);
}

// The hits and the article's whole content, so that an article is compared by what it holds.
std::string describe(const std::map<std::string, std::string>& found, const std::vector<uint8_t>& article)
{
    std::string text;
    for (const auto& [method, ids] : found) {
        text += method + "=" + ids + " ";
    }
    return text + fmt::format("article of {} bytes: ", article.size()) + std::string(article.begin(), article.end());
}

std::string search(Installed& data, const std::string& word)
{
    const auto found = data.run(data.offline().search(word, data.methodIds()));
    std::vector<uint8_t> article;
    if (!found.empty()) {
        const auto& [method, ids] = *found.begin();
        article = data.run(data.offline().fetchSearchResult(word, method, ids));
    }
    return describe(found, article);
}

// The dictionaries one after the other, the article read from its dictionary as it is stored.
std::string searchReference(Installed& data, const std::string& word)
{
    std::map<std::string, std::vector<int64_t>> hits;
    std::map<std::string, std::shared_ptr<app::offline::DictionaryDatabase>> owners;
    for (const auto& database : data.offline().dictionaries()) {
        const std::vector<std::string> ids = {database->methods().front()->id()};
        for (auto& [method, entries] : data.run(database->search(word, ids))) {
            owners.emplace(method, database);
            hits.emplace(method, std::move(entries));
        }
    }
    std::map<std::string, std::string> found;
    for (const auto& [method, entries] : hits) {
        found.emplace(method, nlohmann::json(entries).dump());
    }
    std::vector<uint8_t> article;
    if (!hits.empty()) {
        article = data.run(owners.at(hits.begin()->first)->fetchEntries(hits.begin()->second));
    }
    return describe(found, article);
}

std::string complete(Installed& data, const std::string& prefix)
{
    return fmt::format("{}", fmt::join(data.run(data.offline().wordSuggestions(prefix, data.methodIds())), " "));
}

// Every completion of every dictionary, merged, the ten heaviest kept.
std::string completeReference(Installed& data, const std::string& prefix)
{
    std::vector<lazy<std::set<app::offline::WordEntry>>> tasks;
    for (const auto& database : data.offline().dictionaries()) {
        auto ids = std::vector<std::string>{database->methods().front()->id()};
        tasks.push_back(valmerik::_lazy::startEagerly(database->wordSuggestions(prefix, ids)));
    }
    auto words = data.run([](auto tasks) -> lazy<std::vector<std::string>> {
        std::set<app::offline::WordEntry> all;
        for (auto& task : tasks) {
            all.merge(co_await task);
        }
        std::vector<std::string> top;
        for (auto entry = all.rbegin(); entry != all.rend() && top.size() < 10; ++entry) {
            top.push_back(entry->word);
        }
        co_return top;
    }(std::move(tasks)));
    return fmt::format("{}", fmt::join(words, " "));
}

// What each search must answer: in every dictionary (each holds every word, the entries
// numbered alike) the entries of the query's form, and the article of the first method's.
std::vector<std::string> expectedSearches(const std::vector<std::string>& queries)
{
    const bench::BenchEntries entries(installed().words());
    std::vector<std::string> expected;
    for (const auto& query : queries) {
        const auto ids = entries.idsOf(query);
        std::map<std::string, std::string> found;
        if (!ids.empty()) {
            for (int number = 1; number <= dictionaryCount; ++number) {
                found.emplace(fmt::format("bench{}-1", number), fmt::format("[{}]", fmt::join(ids, ",")));
            }
        }
        const std::string article = ids.empty() ? std::string() : entries.article(1, ids);
        expected.push_back(describe(found, std::vector<uint8_t>(article.begin(), article.end())));
    }
    return expected;
}

// What each completion must answer: the ten heaviest words that begin with the prefix, heaviest
// first, by the reference index over the words and weights written (the same in every
// dictionary, so the union's ten heaviest are any one's).
std::vector<std::string> expectedCompletions(const std::vector<std::string>& prefixes)
{
    util::sqlite::Rows rows;
    for (const auto& word : tools::weightedWords(installed().words(), "k")) {
        rows.push_back({word.word, word.weight, word.methodKey});
    }
    const auto reference = tools::ReferenceWordIndex::build(rows);
    std::vector<std::string> expected;
    for (const auto& prefix : prefixes) {
        std::vector<std::string> words;
        const auto found = reference.findWordsWithPrefix(prefix, {"k"}, 10);
        for (auto completion = found.rbegin(); completion != found.rend(); ++completion) {
            words.push_back(completion->word);
        }
        expected.push_back(fmt::format("{}", fmt::join(words, " ")));
    }
    return expected;
}

// Prints the figures and verdicts; false when an answer is not what the bench wrote.
bool printSummary(const std::string& loadBefore)
{
    std::printf("\nOffline store figures, %d dictionaries, same run as the reference; wall clock. Load average "
                "before: %s, after: %s.\n",
                dictionaryCount, loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    auto& summary = bench::summary();
    bool right = true;
    for (const auto& [what, name, limit] : {std::tuple{"search with its article", std::string("search"), searchLimitMs},
                                            std::tuple{"top-ten completion, 1-4 letters", std::string("complete"),
                                                       completionLimitMs}}) {
        const std::string reference = name + "Reference";
        if (milliseconds.contains(name) && milliseconds.contains(reference)) {
            const auto& s = milliseconds[name];
            const auto& r = milliseconds[reference];
            std::printf("%s: p50 %.3f ms, p99 %.3f ms; reference p50 %.3f ms, p99 %.3f ms; ratio on the mean %.1f, at "
                        "p99 %.1f",
                        what, percentile(s, 0.5), percentile(s, 0.99), percentile(r, 0.5), percentile(r, 0.99),
                        mean(r) / mean(s), percentile(r, 0.99) / percentile(s, 0.99));
            if (limit > 0) {
                std::printf("; p99 limit %.1f ms: %s", limit,
                            summary.figure(fmt::format("{} p99 <= {:.1f} ms", what, limit),
                                           percentile(s, 0.99) <= limit));
            }
            std::printf("\n");
        }
        if (!answers.contains(name) && !answers.contains(reference)) {
            continue;
        }
        // Both the store's answers and the reference's, against what the bench wrote.
        const bool search = name == "search";
        const auto& queries = search ? installed().sample() : installed().prefixes();
        const auto expected = search ? expectedSearches(queries) : expectedCompletions(queries);
        for (const auto& side : {name, reference}) {
            right = bench::checkAnswers(summary, side, "the bench wrote them", queries,
                                        answers.contains(side) ? &answers[side] : nullptr, &expected) &&
                    right;
        }
    }
    return right;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string loadBefore = vx7::bench::loadAverage();
    registerQueries("search", false, search);
    registerQueries("searchReference", false, searchReference);
    registerQueries("complete", true, complete);
    registerQueries("completeReference", true, completeReference);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "offline_store_bench: %s (the word list comes with: bash scripts/install-deps.sh bench)\n",
                     e.what());
        return 1;
    }
    benchmark::Shutdown();
    const bool right = printSummary(loadBefore);
    bench::summary().write();
    if (!right) {
        std::printf("The store did not answer what the bench wrote.\n");
        return 1;
    }
    return 0;
}
