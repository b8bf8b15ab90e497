#pragma once

#include <set>

#include "src/app/offline/word_entry.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace vx7::testing {

// The program's completions in the reference index's terms, to compare the two.
inline std::set<tools::ReferenceWordIndex::Completion> asReference(const std::set<app::offline::WordEntry>& entries)
{
    std::set<tools::ReferenceWordIndex::Completion> completions;
    for (const auto& entry : entries) {
        completions.insert({entry.weight, entry.word});
    }
    return completions;
}

} // namespace vx7::testing
