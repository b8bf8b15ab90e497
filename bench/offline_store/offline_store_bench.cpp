// Offline look-ups through the store over five installed dictionaries of the Danish word list
// (313k words each), once the word indexes exist: a search with its article, and top-ten
// completion of prefixes of 1 to 4 letters; a fifth of the words looked up are absent from the
// list. Each runs against a reference in the same run: the search asks the dictionaries one
// after the other and reads the article straight from its dictionary; the completion asks every
// dictionary for all its completions and keeps the ten heaviest. Every answer is compared with
// the reference's (the hits, and the article by its content); a difference fails the run.
// Prints the figures, the targets and verdicts, and the load average at the end.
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
#include "bench/support/bench_words.h"
#include "bench/support/load_average.h"
#include "tools/mkdict/dictionary_builder.h"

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

// Prints the figures and verdicts; false when an answer differs from the reference's.
bool printSummary(const std::string& loadBefore)
{
    std::printf("\nOffline store figures, %d dictionaries, same run as the reference; wall clock. Load average "
                "before: %s, after: %s.\n",
                dictionaryCount, loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    bool agree = true;
    for (const auto& [what, name, limit] : {std::tuple{"search with its article", std::string("search"), searchLimitMs},
                                            std::tuple{"top-ten completion, 1-4 letters", std::string("complete"),
                                                       completionLimitMs}}) {
        const std::string reference = name + "Reference";
        if (!milliseconds.contains(name) || !milliseconds.contains(reference)) {
            continue;
        }
        const auto& s = milliseconds[name];
        const auto& r = milliseconds[reference];
        std::printf("%s: p50 %.3f ms, p99 %.3f ms; reference p50 %.3f ms, p99 %.3f ms; ratio on the mean %.1f, at p99 "
                    "%.1f",
                    what, percentile(s, 0.5), percentile(s, 0.99), percentile(r, 0.5), percentile(r, 0.99),
                    mean(r) / mean(s), percentile(r, 0.99) / percentile(s, 0.99));
        if (limit > 0) {
            std::printf("; p99 limit %.1f ms: %s", limit, percentile(s, 0.99) <= limit ? "met" : "NOT MET");
        }
        std::printf("\n");
        const auto& queries = name == "search" ? installed().sample() : installed().prefixes();
        std::size_t differences = 0;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            if (answers[name][i] != answers[reference][i] && ++differences <= 3) {
                std::printf("DIFFERENT ANSWER for \"%s\":\n    store:     %s\n    reference: %s\n", queries[i].c_str(),
                            answers[name][i].c_str(), answers[reference][i].c_str());
            }
        }
        std::printf("    %zu of %zu answers as the reference's\n", queries.size() - differences, queries.size());
        agree = agree && differences == 0;
    }
    return agree;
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
    if (!printSummary(loadBefore)) {
        std::printf("The store answered differently from the reference.\n");
        return 1;
    }
    return 0;
}
