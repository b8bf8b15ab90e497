#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/mkdict/dictionary_builder.h"

namespace vx7::bench {

// Debian's Danish word list, or the list named by VX7_BENCH_WORDS.
inline std::filesystem::path wordListPath()
{
    const char* configured = std::getenv("VX7_BENCH_WORDS");
    return configured ? configured : "/usr/share/dict/danish";
}

// Dictionary "bench<number>": every word is an entry found by itself, and a word of the index.
inline tools::DictionaryDescription benchDictionary(int number, const std::vector<std::string>& words)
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

} // namespace vx7::bench
