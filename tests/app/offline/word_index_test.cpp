// Completion under the Danish collation, where "aa" is the letter "å".
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/unicode.h"

namespace {

using vx7::app::offline::WordEntry;
using vx7::app::offline::WordIndex;

const std::vector<std::string> danishWords = {
    "Aabenraa", "Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe", "åben", "år", "Århus", "abe", "and", "Arne",
    "ærlig", "Ærø", "øl", "Ødis", "Öresund", "hus", "huse", "husker", "hut", "Husum", "haandbog", "håndbog", "hane", "hval", "éclair",
    "ecu", "Zürich", "zulu"};

std::set<std::string> completions(const WordIndex& index, std::string_view prefix, const vx7::util::Collator& collator)
{
    std::set<std::string> words;
    for (const auto& entry : index.findWordsWithPrefix(vx7::util::toUtf16(prefix), {"k"}, collator)) {
        words.insert(entry.word);
    }
    return words;
}

TEST(WordIndexCompletion, DanishPrefixesCoverTheWordsThatCollateAsBeginningWithThem)
{
    const vx7::util::Collator collator("da");
    WordIndex::Builder builder;
    for (std::size_t i = 0; i < danishWords.size(); ++i) {
        builder.add(danishWords[i], static_cast<int32_t>(i), "k");
    }
    const WordIndex index = builder.build(collator);

    const std::set<std::string> allAa = {"Aabenraa", "Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe",
                                         "åben",     "år",      "Århus"};
    const struct {
        std::string prefix;
        std::set<std::string> words;
    } cases[] = {
        {"å", allAa},
        {"aa", allAa},
        {"AA", allAa},
        {"Å", allAa},
        {"Aal", {"Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe"}},
        {"ål", {"Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe"}},
        {"aale", {"aalekvabbe", "ålekvabbe"}},
        {"a", {"abe", "and", "Arne"}},
        {"A", {"abe", "and", "Arne"}},
        {"ha", {"hane"}},
        {"haa", {"haandbog", "håndbog"}},
        {"hå", {"haandbog", "håndbog"}},
        {"hus", {"hus", "huse", "husker", "Husum"}},
        {"HU", {"hus", "huse", "husker", "hut", "Husum"}},
        {"husk", {"husker"}},
        {"huskerne", {}},
        {"æ", {"ærlig", "Ærø"}},
        {"ø", {"øl", "Ødis", "Öresund"}},
        {"o", {}},
        {"e", {"éclair", "ecu"}},
        {"é", {"éclair", "ecu"}},
        {"zu", {"zulu"}},
        {"zü", {"Zürich"}},
        {"zy", {"Zürich"}},
        {"q", {}},
        {"", std::set<std::string>(danishWords.begin(), danishWords.end())},
    };
    for (const auto& [prefix, words] : cases) {
        EXPECT_EQ(completions(index, prefix, collator), words) << "prefix \"" << prefix << "\"";
    }
}

} // namespace
