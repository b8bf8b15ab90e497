/*
 * Writes two dictionary files into a temporary folder once per process, one from the word list and
 * one from a million words derived from it, and hands them out through a holder that is created on
 * first use and freed, folder and all, by removeBenchFiles. It also draws query sets from the
 * words: short prefixes and mistyped words. Each set comes from a generator with a fixed seed, so
 * every run gets the same queries in the same order. Samples keeps the timings in microseconds,
 * with one size per timing, and gives medians, percentiles and means over them.
 */
#include "bench/word_index/bench_data.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <random>
#include <set>

#include <unistd.h>

#include "bench/support/bench_words.h"
#include "src/util/unicode.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::bench {

namespace {

constexpr std::size_t millionWordCount = 1'000'000;

void writeWords(const std::vector<std::string>& words, const std::filesystem::path& path)
{
    tools::DictionaryDescription description;
    description.id = path.stem().string();
    description.title = description.id;
    // Every word goes under the one method key "k", the key that the benchmark's completion and
    // fuzzy queries ask for.
    description.methods = {{"k", description.id + "-1", description.id}};
    description.words = tools::weightedWords(words, "k");
    tools::writeDictionary(description, path);
}

BenchFiles makeFiles()
{
    BenchFiles files;
    // The folder name carries the process id, so two runs at once write to different folders.
    files.folder = std::filesystem::temp_directory_path() / ("vx7-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(files.folder);
    files.listWords = tools::readWordList(wordListPath());
    files.millionWords = tools::syntheticWords(files.listWords, millionWordCount);
    files.listFile = files.folder / "list.dat";
    files.millionFile = files.folder / "million.dat";
    std::cerr << "Writing dictionary files for " << files.listWords.size() << " and " << files.millionWords.size()
              << " words in " << files.folder << "\n";
    writeWords(files.listWords, files.listFile);
    writeWords(files.millionWords, files.millionFile);
    return files;
}

BenchFiles* holder = nullptr;

} // namespace

// The first call reads the list and writes both files, which can take a while. Later calls return
// the same object until removeBenchFiles, after which a call builds everything anew.
const BenchFiles& benchFiles()
{
    if (!holder) {
        holder = new BenchFiles(makeFiles());
    }
    return *holder;
}

void removeBenchFiles()
{
    if (holder) {
        std::filesystem::remove_all(holder->folder);
        delete holder;
        holder = nullptr;
    }
}

std::vector<std::string> completionPrefixes(const std::vector<std::string>& words, std::size_t count)
{
    // Fixed seed: the same words give the same prefixes on every run.
    std::mt19937 random(11);
    std::vector<std::string> prefixes;
    while (prefixes.size() < count) {
        const auto units = util::toUtf16(words[random() % words.size()]);
        // As many of each length, 1 to 4 letters.
        const std::size_t length = 1 + prefixes.size() % 4;
        if (units.size() >= length) {
            prefixes.push_back(util::toUtf8(units.substr(0, length)));
        }
    }
    return prefixes;
}

std::vector<std::string> typoQueries(const std::vector<std::string>& words, std::size_t count)
{
    const std::set<std::string> known(words.begin(), words.end());
    const std::u16string letters = u"abcdefghijklmnoprstuvyæøå";
    std::mt19937 random(13);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::string> queries;
    while (queries.size() < count) {
        auto units = util::toUtf16(words[pick(words.size())]);
        if (units.size() < 3 || units.size() > 13) {
            continue;
        }
        // Half with one mistake, half with two.
        const int edits = 1 + static_cast<int>(queries.size() % 2);
        for (int edit = 0; edit < edits; ++edit) {
            const char16_t letter = letters[pick(letters.size())];
            switch (pick(4)) {
            case 0: // a letter too many
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(pick(units.size() + 1)), letter);
                break;
            case 1: // a letter left out
                units.erase(pick(units.size()), 1);
                break;
            case 2: // a wrong letter
                units[pick(units.size())] = letter;
                break;
            default: { // two letters swapped
                // There are at least two units here: words start with three or more, and the first
                // edit removes at most one.
                const std::size_t at = pick(units.size() - 1);
                std::swap(units[at], units[at + 1]);
                break;
            }
            }
        }
        auto query = util::toUtf8(units);
        // A query that the edits turned back into a listed word is dropped, so every query is a
        // real mistake.
        if (units.size() >= 4 && units.size() <= 12 && !known.contains(query)) {
            queries.push_back(std::move(query));
        }
    }
    return queries;
}

double Samples::percentile(double p) const
{
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank after rounding. With 1000 samples, p = 99 gives 0.99 × 999 + 0.5 = 989.51, so
    // sorted[989]. The min keeps a p above 100 on the last sample.
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

double Samples::mean() const
{
    return std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
}

double Samples::meanSize() const
{
    return static_cast<double>(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0})) /
           static_cast<double>(sizes.size());
}

} // namespace vx7::bench
