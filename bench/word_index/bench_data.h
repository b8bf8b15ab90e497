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

// Queries drawn reproducibly from the words. Prefixes: the first 1 to 4 letters of words, as
// many of each length.
std::vector<std::string> completionPrefixes(const std::vector<std::string>& words, std::size_t count);
// Words as people mistype them: one or two letters added, left out, wrong or swapped; 4 to 12
// letters, none of them in the list.
std::vector<std::string> typoQueries(const std::vector<std::string>& words, std::size_t count);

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

private:
    std::vector<double> micros;
    std::vector<std::size_t> sizes;
};

} // namespace vx7::bench
