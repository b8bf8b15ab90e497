#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vx7::bench {

// Dictionary files made from the word list once per run: the list itself and a million words
// derived from it, each under one method key "k".
struct BenchFiles {
    std::filesystem::path folder;
    std::filesystem::path listFile;
    std::filesystem::path millionFile;
    std::vector<std::string> listWords;
    std::vector<std::string> millionWords;
};

const BenchFiles& benchFiles();
void removeBenchFiles();

// Queries drawn reproducibly from the words.
std::vector<std::string> prefixQueries(const std::vector<std::string>& words, std::size_t count);
// Two- and three-letter strings that begin no word (Danish letters only).
std::vector<std::string> missingPrefixes(const std::vector<std::string>& words, std::size_t count);
std::vector<std::string> fuzzyQueries(const std::vector<std::string>& words, std::size_t count);

// Timings of single operations, in microseconds.
class Samples {
public:
    void add(std::chrono::nanoseconds duration, std::size_t size = 0)
    {
        micros.push_back(static_cast<double>(duration.count()) / 1000.0);
        sizes.push_back(size);
    }
    bool empty() const { return micros.empty(); }
    double percentile(double p) const;
    double mean() const;
    double meanSize() const;
    // The cost of one returned element: the median, over the samples that returned many, of
    // the time beyond the fixed part, per element.
    double costPerElement(double fixedPart) const;

private:
    std::vector<double> micros;
    std::vector<std::size_t> sizes;
};

} // namespace vx7::bench
