// Completion under the Danish collation, where "aa" is the letter "å".
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/collation_order.h"
#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/sqlite/database.h"
#include "src/util/unicode.h"
#include "tests/app/offline/reference_completions.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdict/dictionary_builder.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using vx7::app::offline::WordEntry;
using vx7::app::offline::WordIndex;

const std::vector<std::string> danishWords = {
    "Aabenraa", "Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe", "åben", "år", "Århus", "abe", "and", "Arne",
    "ærlig", "Ærø", "øl", "Ødis", "Öresund", "hus", "huse", "husker", "hut", "Husum", "haandbog", "håndbog", "hane", "hval", "éclair",
    "ecu", "Zürich", "zulu"};

// Headwords of nothing but characters the collation ignores: NUL, controls, soft hyphen,
// zero-width space.
const std::vector<std::string> ignorableWords = {std::string("\0", 1), "\x01\x7f", "\u00ad", "\u200b\u00ad"};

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
    // The expectations below are read under the "da" collation, where "aa" and "å" are one letter;
    // the same collator must build the index and run every search, or the cases would not match.
    const vx7::util::Collator collator("da");
    std::vector<std::string> words = danishWords;
    // The ignorable headwords go into the index, the reference rows and `every` alike. So only the
    // empty prefix or an ignorable one reaches them, and no prefix of letters does.
    words.insert(words.end(), ignorableWords.begin(), ignorableWords.end());
    WordIndex::Builder builder;
    vx7::util::sqlite::Rows rows;
    // Each word gets its position as its id and method "k" in both the index and the reference
    // rows. With equal ids, whole result lists can be compared entry by entry, not only their
    // words.
    for (std::size_t i = 0; i < words.size(); ++i) {
        builder.add(words[i], static_cast<int32_t>(i), "k");
        rows.push_back(vx7::util::sqlite::Row{words[i], static_cast<int64_t>(i), std::string("k")});
    }
    const WordIndex index = builder.build(collator);
    // The reference index is built from the same rows without a collator argument. It stands as a
    // second, independent source of the expected completions.
    const auto reference = vx7::tools::ReferenceWordIndex::build(rows);
    const std::set<std::string> every(words.begin(), words.end());

    // Both spellings of each "å" word are here, capitalised or not: "Aabenraa" counts as beginning
    // with "å" because its "Aa" is one letter.
    const std::set<std::string> allAa = {"Aabenraa", "Aalborg", "aal", "aalekvabbe", "ål", "ålekvabbe",
                                         "åben",     "år",      "Århus"};
    // Cases worth noting: "a" reaches none of the "aa" words, because "aa" is one letter. "o"
    // reaches nothing, since "Ö" goes with "ø". "zy" finds "Zürich" while "zu" does not, since "ü"
    // collates as "y". "e" and "é" reach the same two words. Ignorable characters are dropped from
    // a prefix wherever they stand.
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
        {"", every},
        // A prefix the collation ignores begins every word, as the empty one does.
        {std::string("\0", 1), every},
        {"\x01", every},
        {"\u00ad", every},
        {"\u200b\x1f\u00ad", every},
        {"\u00adhus\u200b", {"hus", "huse", "husker", "Husum"}},
    };
    // Each case is checked four ways: the index's words, the reference's words, both full result
    // lists, and both lists cut to three entries.
    for (const auto& [prefix, expected] : cases) {
        EXPECT_EQ(completions(index, prefix, collator), expected) << "prefix \"" << prefix << "\"";
        std::set<std::string> referenceWords;
        for (const auto& completion : reference.findWordsWithPrefix(prefix, {"k"})) {
            referenceWords.insert(completion.word);
        }
        EXPECT_EQ(referenceWords, expected) << "the reference, prefix \"" << prefix << "\"";
        // `asReference` turns the index's entries into the reference's result type, so order, ids
        // and methods must agree, not just the set of words.
        EXPECT_EQ(vx7::testing::asReference(index.findWordsWithPrefix(vx7::util::toUtf16(prefix), {"k"}, collator)),
                  reference.findWordsWithPrefix(prefix, {"k"}))
            << "prefix \"" << prefix << "\"";
        // With a count of 3, the two must also agree on which three entries come first when a
        // prefix reaches more than three words.
        EXPECT_EQ(vx7::testing::asReference(index.findWordsWithPrefix(vx7::util::toUtf16(prefix), {"k"}, collator, 3)),
                  reference.findWordsWithPrefix(prefix, {"k"}, 3))
            << "prefix \"" << prefix << "\"";
    }
}

// Words are decoded straight into the pool when their bytes fit it; a word of more bytes than
// that may still have few enough units.
TEST(WordIndexCompletion, WordsUpToThePoolsLimitInUnitsAreKept)
{
    const vx7::util::Collator collator("da");
    // 33000 two-byte "æ" make 66000 bytes of UTF-8, more than the 65534 that the kept "b" word
    // shows will fit. They are only 33000 UTF-16 units, though, so the word is kept.
    std::string ae;
    for (int i = 0; i < 33000; ++i) {
        ae += "\u00e6";
    }
    const std::string longest(65534, 'b');
    WordIndex::Builder builder;
    // Besides the two "b" words, which straddle the limit, an empty word is added, and the build
    // must still succeed with it.
    for (const std::string& word : {longest, std::string(65535, 'b'), ae, std::string("hus"), std::string()}) {
        builder.add(word, 1, "k");
    }
    const WordIndex index = builder.build(collator);
    // The 65535-unit word is one unit past what is kept, so only the 65534-unit one comes back for
    // "b".
    EXPECT_EQ(completions(index, "b", collator), std::set<std::string>{longest});
    EXPECT_EQ(completions(index, "\u00e6", collator), std::set<std::string>{ae});
    EXPECT_EQ(completions(index, "hu", collator), std::set<std::string>{"hus"});
}

TEST(WordIndexCompletion, CollationOrderIsTheSameWhenSharedOutAmongThreads)
{
    const vx7::util::Collator collator("da");
    // Many words that collate equal, so that the order of ties shows.
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < 1500; ++i) {
        // The first part cycles every 30 words and the second every 5, so the texts repeat with
        // period 30. That gives 50 copies of each of 30 distinct texts among the 1500, so ties are
        // plentiful.
        texts.push_back(vx7::util::toUtf16(danishWords[(i * 7) % danishWords.size()] + danishWords[i % 5]));
        // Characters that expand to many letters, so that keys are far longer than their words
        // and run past the room made for them.
        if (i % 3 == 0) {
            texts.back() += std::u16string(i % 4 + 1, u'\uFDFA');
        }
    }
    const std::vector<std::u16string_view> words(texts.begin(), texts.end());
    // This call, with the full count as its last argument, gives the order that the call with 200
    // is compared against.
    const auto alone = vx7::app::offline::collationOrder(words, collator, words.size());
    ASSERT_EQ(alone.size(), words.size());
    // Adjacent pairs must never be out of order. Equal words must keep their input order, so the
    // result is a stable sort.
    for (std::size_t i = 1; i < alone.size(); ++i) {
        const auto order = collator.compare(words[alone[i - 1]], words[alone[i]]);
        ASSERT_NE(order, vx7::util::Collator::Result::Greater) << i;
        if (order == vx7::util::Collator::Result::Equal) {
            ASSERT_LT(alone[i - 1], alone[i]) << i;
        }
    }
    // The order from the call with 200 must match exactly, ties included.
    EXPECT_EQ(vx7::app::offline::collationOrder(words, collator, 200), alone);
}

// A large word table is read in two halves at once: the index is the one read whole, whatever the
// rowids, and a faulty row fails it alike.
TEST(WordIndexLoad, ReadInHalvesItIsTheIndexReadWhole)
{
    const vx7::util::Collator collator("da");
    // Two thousand different words: a Danish word and a tail of letters that counts up.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < 2000; ++i) {
        std::string word = danishWords[i % danishWords.size()];
        // The tail writes i in base 26, least significant digit first, and i = 0 gets no tail. For
        // example, i = 27 gives 27 % 26 = 1 then 1, so "bb" is appended to danishWords[27] to make
        // "ecubb".
        for (std::size_t rest = i; rest > 0; rest /= 26) {
            word += static_cast<char>('a' + rest % 26);
        }
        words.push_back(word);
    }
    // Each tamper statement runs on the written dictionary. The second one maps rowid 1 to
    // -3996000000000000000 and rowid 2000 to 4000000000000000000, both within int64. In the third,
    // SQLite lets a column named rowid stand for that name, while `_rowid_` still reaches the real
    // one, leaving the column NULL in odd rows.
    const struct {
        const char* what;
        std::vector<std::string> tamper;
    } cases[] = {
        {"rowids one after the other", {}},
        {"rowids far apart, below and above zero", {"UPDATE word SET rowid = rowid * 4000000000000000 - 4000000000000000000"}},
        {"a column named rowid, which stands for the rowid, empty in every other row",
         {"ALTER TABLE word ADD COLUMN rowid INTEGER", "UPDATE word SET rowid = CASE WHEN _rowid_ % 2 = 0 THEN _rowid_ END"}},
    };
    vx7::testing::TempDir folder("vx7-word-index-load");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        vx7::tools::DictionaryDescription description;
        description.id = "halves";
        description.title = "halves";
        description.methods = {{"k", "halves-1", "halves"}};
        description.words = vx7::tools::weightedWords(words, "k");
        description.tamper = testCase.tamper;
        // `&testCase - cases` is the case's position, so each case writes its own file: 0.dat,
        // 1.dat and 2.dat.
        const auto file = folder.path() / (std::to_string(&testCase - cases) + ".dat");
        vx7::tools::writeDictionary(description, file);
        vx7::util::sqlite::Database database(file);
        const WordIndex whole = vx7::app::offline::loadWordIndex(database, collator, INT64_MAX);
        // The last argument is INT64_MAX for the whole read and 2 for the split one. Everything
        // below must come out the same from both.
        const WordIndex halves = vx7::app::offline::loadWordIndex(database, collator, 2);
        for (const std::string prefix : {"", "a", "hu", "år", "zz"}) {
            EXPECT_EQ(completions(halves, prefix, collator), completions(whole, prefix, collator)) << prefix;
            // Besides the word sets, the full results with a count of 10 must be equal, order
            // included.
            EXPECT_EQ(halves.findWordsWithPrefix(vx7::util::toUtf16(prefix), {"k"}, collator, 10),
                      whole.findWordsWithPrefix(vx7::util::toUtf16(prefix), {"k"}, collator, 10))
                << prefix;
        }
        // The nearest-word queries are misspellings, and "xyz" resembles nothing; both loads must
        // give the same suggestions for each.
        for (const std::string query : {"hsue", "aalborgg", "ærlgi", "xyz"}) {
            EXPECT_EQ(halves.findNearestWords(query, "k", collator).words,
                      whole.findNearestWords(query, "k", collator).words)
                << query;
        }
    }

    vx7::tools::DictionaryDescription faulty;
    faulty.id = "faulty";
    faulty.title = "faulty";
    faulty.methods = {{"k", "faulty-1", "faulty"}};
    faulty.words = vx7::tools::weightedWords(words, "k");
    // Only the row with the largest rowid gets a text weight, so the fault sits at the very end of
    // the table. Both loads must throw `std::bad_variant_access`, whichever way the table is
    // split.
    faulty.tamper = {"UPDATE word SET weight = 'heavy' WHERE rowid = (SELECT max(rowid) FROM word)"};
    vx7::tools::writeDictionary(faulty, folder.path() / "faulty.dat");
    vx7::util::sqlite::Database database(folder.path() / "faulty.dat");
    EXPECT_THROW(vx7::app::offline::loadWordIndex(database, collator, INT64_MAX), std::bad_variant_access);
    EXPECT_THROW(vx7::app::offline::loadWordIndex(database, collator, 2), std::bad_variant_access);
}

} // namespace
