// An offline search with its article through the session (search token, Base64url texts, the
// search log) against the same work called on an offline store directly, over five installed
// dictionaries of the Danish word list (313k words each). The two run in turn for every sampled
// word, so that both see the same machine load; the articles are checked equal. Prints the p50
// and p99 of each (milliseconds) and the ratio of the p99s.
//
// Word list: VX7_BENCH_WORDS, else /usr/share/dict/danish (scripts/install-deps.sh bench).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/app/session/session.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "bench/support/bench_words.h"
#include "tools/mkdict/dictionary_builder.h"

namespace {

using namespace vx7;
using bench::benchDictionary;
using bench::wordListPath;

constexpr int dictionaryCount = 5;
constexpr std::size_t sampleSize = 1000;


double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

// The installed dictionaries, opened by an offline session (its probe finds no network) and by
// a store of their own.
class Installed {
public:
    Installed()
    {
        spdlog::set_level(spdlog::level::warn);
        util::createStaticThreadPool();
        auto words = tools::readWordList(wordListPath());
        for (int number = 1; number <= dictionaryCount; ++number) {
            auto description = benchDictionary(number, words);
            auto path = app::offline::dictionaryFilePath(description.id, 1);
            std::filesystem::create_directories(path.parent_path());
            tools::writeDictionary(description, path);
            methodIds_.push_back(description.methods[0].id);
        }
        run(offline_.loadDictionaries());
        session_.emplace(app_);
        run(session_->run());
        if (session_->isOnline() || session_->dictionaries().size() != dictionaryCount) {
            throw std::runtime_error("the session did not start offline with the dictionaries");
        }
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
        for (std::size_t i = 0; i < sampleSize; ++i) {
            sample_.push_back(words[pick(random)]);
        }
    }
    ~Installed()
    {
        session_.reset();
        util::destroyStaticThreadPool();
    }

    template <typename T>
    T run(lazy<T> task)
    {
        return testing::runLazy(std::move(task), *platform_);
    }

    std::string directly(const std::string& word)
    {
        auto found = run(offline_.search(word, methodIds_));
        if (found.empty()) {
            throw std::runtime_error("no hit for " + word);
        }
        auto first = found.begin();
        auto article = run(offline_.fetchSearchResult(word, first->first, first->second));
        return {article.begin(), article.end()};
    }

    std::string throughSession(const std::string& word)
    {
        auto found = run(session_->search(word, methodIds_));
        if (!found || found->methods().empty()) {
            throw std::runtime_error("no hit for " + word);
        }
        auto first = found->methods().begin();
        auto article = run(session_->getArticle(first->first, first->second, found->token()));
        if (!article) {
            throw std::runtime_error("no article for " + word);
        }
        return article->data();
    }

    const std::vector<std::string>& sample() const { return sample_; }

private:
    testing::ScopedFakePlatform platform_;
    app::TerminationFlag app_;
    app::offline::Offline offline_{app_};
    std::optional<app::session::Session> session_;
    std::vector<std::string> methodIds_;
    std::vector<std::string> sample_;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

template <typename Body>
double millisecondsOf(Body&& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void searchWithArticle(benchmark::State& state)
{
    auto& data = installed();
    std::vector<double> session;
    std::vector<double> direct;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& word = data.sample()[next % data.sample().size()];
        std::string viaSession;
        std::string viaStore;
        // Alternating the order keeps caches from favouring either side.
        if (next++ % 2 == 0) {
            session.push_back(millisecondsOf([&] { viaSession = data.throughSession(word); }));
            direct.push_back(millisecondsOf([&] { viaStore = data.directly(word); }));
        } else {
            direct.push_back(millisecondsOf([&] { viaStore = data.directly(word); }));
            session.push_back(millisecondsOf([&] { viaSession = data.throughSession(word); }));
        }
        if (viaSession != viaStore) {
            state.SkipWithError(("the session's article differs for " + word).c_str());
            return;
        }
    }
    state.counters["session_p50_ms"] = percentile(session, 0.50);
    state.counters["session_p99_ms"] = percentile(session, 0.99);
    state.counters["offline_p50_ms"] = percentile(direct, 0.50);
    state.counters["offline_p99_ms"] = percentile(direct, 0.99);
    state.counters["p99_ratio"] = percentile(session, 0.99) / percentile(direct, 0.99);
}

} // namespace

BENCHMARK(searchWithArticle)->Unit(benchmark::kMillisecond)->Iterations(sampleSize);

BENCHMARK_MAIN();
