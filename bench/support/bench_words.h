#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/mkdict/dictionary_builder.h"

namespace vx7::bench {

// Debian's Danish word list, or the list named by VX7_BENCH_WORDS.
std::filesystem::path wordListPath();

// The text of entry index + 1 of dictionary "bench<number>", the headword word.
std::string benchEntryText(int number, std::size_t index, const std::string& word);

// Dictionary "bench<number>": every word is an entry found by itself, and a word of the index.
tools::DictionaryDescription benchDictionary(int number, const std::vector<std::string>& words);

// Full lower-casing under the Danish locale, as search forms are stored and queries looked up.
std::string lowerCased(const std::string& text);

// What a search finds in the dictionaries that benchDictionary makes of a word list, and the
// articles of what it finds, worked out from the list alone (none of the program's reading).
class BenchEntries {
public:
    explicit BenchEntries(std::vector<std::string> words);

    // The ids of the entries whose search form is the query lower-cased, in the order a search
    // lists them (the same in every such dictionary).
    std::vector<int64_t> idsOf(const std::string& query) const;
    // The article of those entries of dictionary "bench<number>": their texts one after the
    // other, in the standard framing.
    std::string article(int number, const std::vector<int64_t>& ids) const;

private:
    std::vector<std::string> words;
    std::unordered_map<std::string, std::vector<int64_t>> idsByForm;
};

} // namespace vx7::bench
