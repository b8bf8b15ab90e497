// Completion under the Danish collation, where "aa" is the letter "å".
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/collation_order.h"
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

TEST(WordIndexCompletion, CollationOrderIsTheSameWhenSharedOutAmongThreads)
{
    const vx7::util::Collator collator("da");
    // Many words that collate equal, so that the order of ties shows.
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < 1500; ++i) {
        texts.push_back(vx7::util::toUtf16(danishWords[(i * 7) % danishWords.size()] + danishWords[i % 5]));
    }
    const std::vector<std::u16string_view> words(texts.begin(), texts.end());
    const auto alone = vx7::app::offline::collationOrder(words, collator, words.size());
    ASSERT_EQ(alone.size(), words.size());
    for (std::size_t i = 1; i < alone.size(); ++i) {
        const auto order = collator.compare(words[alone[i - 1]], words[alone[i]]);
        ASSERT_NE(order, vx7::util::Collator::Result::Greater) << i;
        if (order == vx7::util::Collator::Result::Equal) {
            ASSERT_LT(alone[i - 1], alone[i]) << i;
        }
    }
    EXPECT_EQ(vx7::app::offline::collationOrder(words, collator, 200), alone);
}

} // namespace
