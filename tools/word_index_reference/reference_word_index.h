#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/string_pool.h"
#include "src/app/offline/word_entry.h"
#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/sqlite/database.h"

namespace vx7::tools {

// The word index done the straightforward way, step by step: every comparison through the
// collator, every candidate's distance by the plain edit distance. Benchmarks measure the
// program's index against it and tests check that both give the same answers. Where the
// order is free (equal collation, equal length, equal distance and weight), it takes row
// order, collation order and the words' units, as the program's index does.
class ReferenceWordIndex {
public:
    static ReferenceWordIndex build(const util::sqlite::Rows& rows, const util::Collator& collator);

    std::set<app::offline::WordEntry> findWordsWithPrefix(std::string_view prefix,
                                                          const std::vector<std::string>& methodKeys,
                                                          const util::Collator& collator,
                                                          std::size_t limit = app::offline::allCompletions) const;
    app::offline::WordIndex::NearestWords findNearestWords(std::string_view word, const std::string& methodKey) const;

private:
    using EntryMap = std::map<std::string, std::vector<app::offline::IndexEntry>>;

    app::offline::StringPool pool;
    EntryMap prefixIndex;
    EntryMap lengthIndex;
};

} // namespace vx7::tools
