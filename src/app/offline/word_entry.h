#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

namespace vx7::app::offline {

// Completions without a bound on their number.
inline constexpr std::size_t allCompletions = static_cast<std::size_t>(-1);

// One completion. Completions travel as a set ordered by weight, then by the word's bytes.
struct WordEntry {
    std::string word;
    int32_t weight;

    friend bool operator<(const WordEntry& a, const WordEntry& b)
    {
        return std::tie(a.weight, a.word) < std::tie(b.weight, b.word);
    }
    friend bool operator==(const WordEntry& a, const WordEntry& b) = default;
};

} // namespace vx7::app::offline
