// An offline search with its article through the session (search token, Base64url texts, the
// search log) against the same work called on an offline store directly, over five installed
// dictionaries of the Danish word list (313k words each). The two run in turn for every sampled
// word, so that both see the same machine load; each article of both is checked against the text
// the bench wrote for the word's entries (a different one fails the run). Prints the p50
// and p99 of each (milliseconds), the main thread's processor time per call of each (what the
// session itself adds, apart from waiting for the pool), and the ratio of the p99s with its
// target, verdict and the load average.
//
// Word list: VX7_BENCH_WORDS, else /usr/share/dict/danish (scripts/install-deps.sh bench).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/app/session/session.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/bench_words.h"
#include "bench/support/load_average.h"
#include "tools/mkdict/dictionary_builder.h"

namespace {

using namespace vx7;
using bench::benchDictionary;
using bench::wordListPath;

constexpr int dictionaryCount = 5;
// Samples enough that the p99 is not a handful of scheduling hiccups.
constexpr std::size_t sampleSize = 4000;
constexpr double p99RatioTarget = 1.10;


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
        wordCount_ = words.size();
        entries_.emplace(words);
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

    // The article the bench wrote for the word's entries in the first dictionary, which a
    // search with every dictionary shows first.
    std::string expectedArticle(const std::string& word) const { return entries_->article(1, entries_->idsOf(word)); }

    const std::vector<std::string>& sample() const { return sample_; }
    std::size_t wordCount() const { return wordCount_; }

private:
    testing::ScopedFakePlatform platform_;
    app::TerminationFlag app_;
    app::offline::Offline offline_{app_};
    std::optional<app::session::Session> session_;
    std::vector<std::string> methodIds_;
    std::vector<std::string> sample_;
    std::size_t wordCount_ = 0;
    std::optional<bench::BenchEntries> entries_;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string report;
// Whether every article was as the bench wrote it.
bool articlesRight = true;

// The wall time of the body in milliseconds; adds the calling thread's processor time to cpu.

template <typename Body>
double millisecondsOf(double& cpu, Body&& body)
{
    const double cpuStart = threadCpuMilliseconds();
    auto start = std::chrono::steady_clock::now();
    body();
    const auto wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu += threadCpuMilliseconds() - cpuStart;
    return wall;
}

void searchWithArticle(benchmark::State& state)
{
    auto& data = installed();
    std::vector<double> session;
    std::vector<double> direct;
    double sessionCpu = 0;
    double directCpu = 0;
    std::vector<std::string> words;
    std::vector<std::string> sessionArticles;
    std::vector<std::string> storeArticles;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& word = data.sample()[next % data.sample().size()];
        std::string viaSession;
        std::string viaStore;
        // Alternating the order keeps caches from favouring either side.
        if (next++ % 2 == 0) {
            session.push_back(millisecondsOf(sessionCpu, [&] { viaSession = data.throughSession(word); }));
            direct.push_back(millisecondsOf(directCpu, [&] { viaStore = data.directly(word); }));
        } else {
            direct.push_back(millisecondsOf(directCpu, [&] { viaStore = data.directly(word); }));
            session.push_back(millisecondsOf(sessionCpu, [&] { viaSession = data.throughSession(word); }));
        }
        words.push_back(word);
        sessionArticles.push_back(std::move(viaSession));
        storeArticles.push_back(std::move(viaStore));
    }
    std::vector<std::string> expected;
    for (const auto& word : words) {
        expected.push_back(data.expectedArticle(word));
    }
    for (const auto& [side, articles] : {std::pair{"articles through the session", &sessionArticles},
                                         std::pair{"articles from the store alone", &storeArticles}}) {
        articlesRight = bench::checkAnswers(bench::summary(), side, "the bench wrote them", words, articles,
                                            &expected) &&
                        articlesRight;
    }
    state.counters["session_p50_ms"] = percentile(session, 0.50);
    state.counters["session_p99_ms"] = percentile(session, 0.99);
    state.counters["offline_p50_ms"] = percentile(direct, 0.50);
    state.counters["offline_p99_ms"] = percentile(direct, 0.99);
    state.counters["p99_ratio"] = percentile(session, 0.99) / percentile(direct, 0.99);
    const double sessionCpuUs = sessionCpu * 1000 / static_cast<double>(session.size());
    const double directCpuUs = directCpu * 1000 / static_cast<double>(direct.size());
    report = fmt::format("Offline search with its article, {} dictionaries of {} words, {} samples each:\n"
                          "through the session p50 {:.3f} ms, p99 {:.3f} ms; offline store alone p50 {:.3f} ms, "
                          "p99 {:.3f} ms\nmain thread processor time per call: session {:.1f} us, store {:.1f} us "
                          "(the session adds {:.1f} us)\np99 ratio {:.2f}, target <= {:.2f}: {}",
                          dictionaryCount, data.wordCount(), session.size(), percentile(session, 0.50),
                          percentile(session, 0.99), percentile(direct, 0.50), percentile(direct, 0.99),
                          sessionCpuUs, directCpuUs, sessionCpuUs - directCpuUs, state.counters["p99_ratio"].value,
                          p99RatioTarget,
                          bench::summary().figure(fmt::format("p99 ratio of the session to the store <= {:.2f}",
                                                              p99RatioTarget),
                                                  state.counters["p99_ratio"] <= p99RatioTarget));
}

} // namespace

BENCHMARK(searchWithArticle)->Unit(benchmark::kMillisecond)->Iterations(sampleSize);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string loadBefore = bench::loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!report.empty()) {
        std::printf("\n%s\nLoad average before: %s, after: %s\n", report.c_str(), loadBefore.c_str(),
                    bench::loadAverage().c_str());
    }
    bench::summary().write();
    if (!articlesRight) {
        std::printf("\nAn article was not as the bench wrote it: the run fails.\n");
        return 1;
    }
    return 0;
}
