#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/word_index_reference/reference_word_index.h"

namespace vx7::bench {

// The completion lists that dictionary files give, worked out by the reference word index from
// the files' own word and method tables: for a query and the methods asked, the ten heaviest of
// the words that collate as beginning with it in every dictionary asked, heaviest first (equal
// weights by the greater bytes), each word once, as the page shows them.
class ExpectedCompletions {
public:
    static constexpr std::size_t listLength = 10;

    // Every ".dat" file of the folder.
    explicit ExpectedCompletions(const std::filesystem::path& folder);

    // Methods that no file has add nothing.
    std::vector<std::string> of(const std::string& query, const std::vector<std::string>& methodIds) const;

private:
    struct Dictionary {
        tools::ReferenceWordIndex index;
        // Method id to method key.
        std::map<std::string, std::string> keys;
    };
    std::vector<Dictionary> dictionaries;
};

} // namespace vx7::bench
