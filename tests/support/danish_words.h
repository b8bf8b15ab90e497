#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/util/unicode.h"

namespace vx7::testing {

// The Danish word list that the benchmarks use (scripts/install-deps.sh bench), a word a line;
// nothing where it is not installed.
inline std::optional<std::vector<std::u16string>> danishWordList()
{
    std::ifstream list("/usr/share/dict/danish");
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::u16string> words;
    for (std::string line; std::getline(list, line);) {
        words.push_back(vx7::util::toUtf16(line));
    }
    return words;
}

} // namespace vx7::testing
