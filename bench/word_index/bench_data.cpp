#include "bench/word_index/bench_data.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <random>
#include <set>
#include <cwctype>

#include <unistd.h>

#include "src/util/unicode.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::bench {

namespace {

constexpr std::size_t millionWordCount = 1'000'000;

std::filesystem::path wordListPath()
{
    const char* overridden = std::getenv("VX7_BENCH_WORDLIST");
    return overridden ? overridden : "/usr/share/dict/danish";
}

void writeWords(const std::vector<std::string>& words, const std::filesystem::path& path)
{
    tools::DictionaryDescription description;
    description.id = path.stem().string();
    description.title = description.id;
    description.methods = {{"k", description.id + "-1", description.id}};
    description.words = tools::weightedWords(words, "k");
    tools::writeDictionary(description, path);
}

BenchFiles makeFiles()
{
    BenchFiles files;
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

std::vector<std::string> prefixQueries(const std::vector<std::string>& words, std::size_t count)
{
    std::mt19937 random(11);
    std::vector<std::string> queries;
    while (queries.size() < count) {
        const auto units = util::toUtf16(words[random() % words.size()]);
        const std::size_t length = 2 + random() % 2;
        if (units.size() >= length) {
            queries.push_back(util::toUtf8(units.substr(0, length)));
        }
    }
    return queries;
}

std::vector<std::string> missingPrefixes(const std::vector<std::string>& words, std::size_t count)
{
    std::set<std::u16string> beginnings;
    for (const auto& word : words) {
        auto units = util::toUtf16(word);
        for (auto& unit : units) {
            unit = static_cast<char16_t>(std::towlower(unit));
        }
        beginnings.insert(units.substr(0, 2));
        beginnings.insert(units.substr(0, 3));
    }
    std::mt19937 random(17);
    const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz\u00E6\u00F8\u00E5";
    std::vector<std::string> prefixes;
    while (prefixes.size() < count) {
        std::u16string prefix(2 + random() % 2, u'a');
        for (auto& unit : prefix) {
            unit = letters[random() % letters.size()];
        }
        // "aa" reads as a letter of its own; leave it out to keep these plainly missing.
        if (!beginnings.contains(prefix) && !beginnings.contains(prefix.substr(0, 2)) &&
            prefix.find(u"aa") == std::u16string::npos) {
            prefixes.push_back(util::toUtf8(prefix));
        }
    }
    return prefixes;
}

std::vector<std::string> fuzzyQueries(const std::vector<std::string>& words, std::size_t count)
{
    std::mt19937 random(13);
    const std::u16string letters = u"abdefghiklmnoprstuvæøå";
    std::vector<std::string> queries;
    while (queries.size() < count) {
        auto units = util::toUtf16(words[random() % words.size()]);
        if (units.size() < 4 || units.size() > 10) {
            continue;
        }
        // Half as typed, half with one letter wrong.
        if (queries.size() % 2 == 1) {
            units[random() % units.size()] = letters[random() % letters.size()];
        }
        queries.push_back(util::toUtf8(units));
    }
    return queries;
}

double Samples::percentile(double p) const
{
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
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

double Samples::costPerElement(double fixedPart) const
{
    std::vector<double> perElement;
    for (std::size_t i = 0; i < micros.size(); ++i) {
        if (sizes[i] >= 100) {
            perElement.push_back(std::max(0.0, micros[i] - fixedPart) / static_cast<double>(sizes[i]));
        }
    }
    if (perElement.empty()) {
        return 0;
    }
    std::nth_element(perElement.begin(), perElement.begin() + static_cast<std::ptrdiff_t>(perElement.size() / 2),
                     perElement.end());
    return perElement[perElement.size() / 2];
}

} // namespace vx7::bench
