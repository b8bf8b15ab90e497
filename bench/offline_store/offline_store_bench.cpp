// Offline look-ups over five installed dictionaries of the Danish word list (313k words each):
// a search with its article, and completion of a 3-letter prefix, once the word indexes exist.
// Prints the p50 and p99 of each as counters (milliseconds). The completion's reference asks
// every dictionary for all its completions, as the store did before it asked for ten.
//
// Word list: VX7_BENCH_WORDS, else /usr/share/dict/danish (scripts/install-deps.sh bench).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/support/latency.h"
#include "src/app/app.h"
#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/util/thread_pool.h"
#include "src/util/unicode.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "tools/mkdict/dictionary_builder.h"

namespace {

using namespace vx7;

constexpr int dictionaryCount = 5;
constexpr std::size_t sampleSize = 2000;

std::filesystem::path wordListPath()
{
    const char* configured = std::getenv("VX7_BENCH_WORDS");
    return configured ? configured : "/usr/share/dict/danish";
}

// Every word is an entry found by itself, and a word of the index.
tools::DictionaryDescription benchDictionary(int number, const std::vector<std::string>& words)
{
    tools::DictionaryDescription d;
    d.id = fmt::format("bench{}", number);
    d.publisher = "Valmerik";
    d.title = d.id;
    d.methods = {{.key = "k", .id = d.id + "-1", .title = d.id}};
    d.entries.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        d.entries.push_back({static_cast<int64_t>(i + 1), words[i],
                             fmt::format("<div class=\"entry\"><h1>{}</h1><p>{} {}</p></div>", words[i], d.id, i),
                             {{"k", words[i]}}});
    }
    d.words = tools::weightedWords(words, "k");
    return d;
}

// The first three characters of the word.
std::string prefixOf(const std::string& word)
{
    auto units = util::toUtf16(word);
    return util::toUtf8(units.substr(0, 3));
}

// The installed dictionaries, opened by one store with every word index built.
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

        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, words_.size() - 1);
        for (std::size_t i = 0; i < sampleSize; ++i) {
            sample_.push_back(words_[pick(random)]);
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

private:
    testing::ScopedFakePlatform platform_;
    app::App app_;
    app::offline::Offline offline_{app_};
    std::vector<std::string> words_;
    std::vector<std::string> methodIds_;
    std::vector<std::string> sample_;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

template <typename Body>
void measure(benchmark::State& state, Body&& body)
{
    auto& data = installed();
    std::size_t next = 0;
    vx7::bench::reportPercentiles<std::milli>(state, [&] { body(data, data.sample()[next++ % data.sample().size()]); });
}

void searchWithArticle(benchmark::State& state)
{
    measure(state, [](Installed& data, const std::string& word) {
        auto found = data.run(data.offline().search(word, data.methodIds()));
        auto first = found.begin();
        if (first == found.end()) {
            throw std::runtime_error("no hit for " + word);
        }
        auto article = data.run(data.offline().fetchSearchResult(word, first->first, first->second));
        benchmark::DoNotOptimize(article.data());
    });
}

void completeThreeLetters(benchmark::State& state)
{
    measure(state, [](Installed& data, const std::string& word) {
        auto words = data.run(data.offline().wordSuggestions(prefixOf(word), data.methodIds()));
        benchmark::DoNotOptimize(words.data());
    });
}

void completeThreeLettersReference(benchmark::State& state)
{
    measure(state, [](Installed& data, const std::string& word) {
        auto prefix = prefixOf(word);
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
        benchmark::DoNotOptimize(words.data());
    });
}

} // namespace

BENCHMARK(searchWithArticle)->Unit(benchmark::kMillisecond)->Iterations(sampleSize);
BENCHMARK(completeThreeLetters)->Unit(benchmark::kMillisecond)->Iterations(sampleSize);
BENCHMARK(completeThreeLettersReference)->Unit(benchmark::kMillisecond)->Iterations(sampleSize);

BENCHMARK_MAIN();
