/*
 * Builds an in-memory word index from the rows of a dictionary's word table and answers prefix
 * completions and nearest-word look-ups over it. It uses ICU collation at primary strength and a
 * plain edit distance. build decodes every word to UTF-16 into one shared text buffer and keeps,
 * per method key, entries that point into it, sorted once by collation and once by length.
 * findWordsWithPrefix binary-searches the collation order and walks on while the primary weights
 * match the prefix's. findNearestWords scans a window of the length order and ranks the words
 * there by distance and weight.
 */
#include "tools/word_index_reference/reference_word_index.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

#include <unicode/coleitr.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace vx7::tools {

namespace {

// UTF-8 to UTF-16 as the dictionaries' words are read: one-, two- and three-byte sequences
// decode; a sequence with a byte that does not continue it gives U+FFFD for the bytes read, and
// any other byte (four-byte leads included) U+FFFD for itself.
std::u16string utf16Of(std::string_view utf8)
{
    const auto continues = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t left = utf8.size() - i - 1;
        if (b < 0x80) {
            units.push_back(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && left >= 1) {
            const auto c = static_cast<unsigned char>(utf8[i + 1]);
            // C3 A9 decodes to U+00E9; C3 followed by 41 gives one U+FFFD and consumes the 41 as
            // well.
            units.push_back(continues(c) ? static_cast<char16_t>(((b & 0x1F) << 6) | (c & 0x3F)) : u'\uFFFD');
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && left >= 2) {
            const auto c1 = static_cast<unsigned char>(utf8[i + 1]);
            const auto c2 = static_cast<unsigned char>(utf8[i + 2]);
            // A bad second byte consumes the lead and that byte; a bad third byte consumes all
            // three. So E2 41 42 gives U+FFFD and then B.
            if (!continues(c1)) {
                units.push_back(u'\uFFFD');
                i += 2;
            } else if (!continues(c2)) {
                units.push_back(u'\uFFFD');
                i += 3;
            } else {
                units.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F)));
                i += 3;
            }
        } else {
            // This branch also takes a two- or three-byte lead with too few bytes left, replacing
            // it on its own, one byte at a time.
            units.push_back(u'\uFFFD');
            i += 1;
        }
    }
    return units;
}

// UTF-16 to UTF-8 unit by unit, surrogates too, as the dictionaries' words are given back.
std::string utf8Of(std::u16string_view utf16)
{
    std::string text;
    for (const char16_t u : utf16) {
        // Each unit, surrogate halves included, becomes one to three bytes by its own value;
        // surrogate pairs are not joined.
        if (u < 0x80) {
            text.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (u >> 6)));
            text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (u >> 12)));
            text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return text;
}

// The primary weights of texts' collation elements, each a whole 32-bit weight: the iterator
// gives a weight's low half in a continuation element of its own.
class PrimaryWeights {
public:
    // The iterator is made once on empty text and given each later text by setText; a null result
    // is treated as out of memory.
    explicit PrimaryWeights(const icu::RuleBasedCollator& collator)
        : elements(collator.createCollationElementIterator(icu::UnicodeString()))
    {
        if (!elements) {
            throw std::bad_alloc();
        }
    }

    // At most limit weights of the text, from its beginning.
    std::vector<uint32_t> of(std::u16string_view text, std::size_t limit = std::u16string::npos)
    {
        UErrorCode status = U_ZERO_ERROR;
        elements->setText(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())), status);
        std::vector<uint32_t> weights;
        // lastHasPrimary keeps a continuation from being merged into an earlier weight when the
        // element just before it was ignorable.
        bool lastHasPrimary = false;
        for (int32_t element = elements->next(status); U_SUCCESS(status) && element != icu::CollationElementIterator::NULLORDER;
             element = elements->next(status)) {
            // primaryOrder is the element's top 16 bits: a first element gives the high half,
            // shifted up below, and its continuation gives the low half, ORed in.
            const auto half = static_cast<uint32_t>(icu::CollationElementIterator::primaryOrder(element));
            if (isContinuation(element)) {
                if (lastHasPrimary) {
                    weights.back() |= half;
                }
                continue;
            }
            // Elements with primary weight 0 are skipped and do not count against the limit.
            lastHasPrimary = half != 0;
            if (!lastHasPrimary) {
                continue;
            }
            // The limit is checked only when a new weight begins, so the last kept weight has
            // already received its continuation's low half.
            if (weights.size() == limit) {
                break;
            }
            weights.push_back(half << 16);
        }
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("collation elements failed: ") + u_errorName(status));
        }
        return weights;
    }

private:
    // ICU marks continuation elements by setting both bits of 0xC0 in the low byte.
    static bool isContinuation(int32_t element) { return (static_cast<uint32_t>(element) & 0xC0) == 0xC0; }

    std::unique_ptr<icu::CollationElementIterator> elements;
};

// The fuzzy search's edit distance in UTF-16 units: single-unit insertions, deletions and
// substitutions, after the common beginning and end are set aside; when 256 or more units remain
// of either, the longer remaining length.
std::size_t editDistance(std::u16string_view a, std::u16string_view b)
{
    // Trimming the shared ends does not change the distance and shrinks the table: "kat" against
    // "kaste" leaves "t" against "ste".
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    // With one side empty the distance is exactly the other's length; at 256 or more units the
    // longer length is given instead of the real distance.
    if (a.empty() || b.empty() || a.size() >= 256 || b.size() >= 256) {
        return std::max(a.size(), b.size());
    }
    // One row over the longer text, the distances to each of its beginnings; under 256 units,
    // no value passes 255.
    const std::u16string_view longer = b.size() > a.size() ? b : a;
    const std::u16string_view shorter = b.size() > a.size() ? a : b;
    std::array<uint8_t, 256> row;
    // row[j] starts as the distance from the empty text to the first j + 1 units of longer.
    for (std::size_t j = 0; j < longer.size(); ++j) {
        row[j] = static_cast<uint8_t>(j + 1);
    }
    for (std::size_t i = 0; i < shorter.size(); ++i) {
        // diagonal and left start as the distances from the first i and i + 1 units of shorter to
        // the empty text. Each cell takes the diagonal on a match, else one more than the least of
        // its three neighbours. For "t" against "ste" the row goes 1 2 3, then 1 1 2, giving
        // distance 2.
        uint8_t diagonal = static_cast<uint8_t>(i);
        uint8_t left = static_cast<uint8_t>(i + 1);
        for (std::size_t j = 0; j < longer.size(); ++j) {
            const uint8_t up = row[j];
            left = longer[j] == shorter[i] ? diagonal : static_cast<uint8_t>(std::min({diagonal, up, left}) + 1);
            diagonal = up;
            row[j] = left;
        }
    }
    // longer is non-empty here, so the last cell holds the distance between the whole texts.
    return row[longer.size() - 1];
}

} // namespace

// createInstance may give a collator that is not rule-based, and only a RuleBasedCollator can make
// the element iterators, so any other kind throws. Ownership moves from made to collator only
// after that check. Primary strength ignores case and accent differences, so "A" and "a" collate
// equal.
ReferenceWordIndex::ReferenceWordIndex(const char* localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(localeName), status));
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (U_FAILURE(status) || !ruleBased) {
        throw std::runtime_error(std::string("no collator for ") + localeName);
    }
    made.release();
    collator.reset(ruleBased);
    collator->setStrength(icu::Collator::PRIMARY);
}

ReferenceWordIndex::ReferenceWordIndex(ReferenceWordIndex&&) noexcept = default;
ReferenceWordIndex& ReferenceWordIndex::operator=(ReferenceWordIndex&&) noexcept = default;
ReferenceWordIndex::~ReferenceWordIndex() = default;

UCollationResult ReferenceWordIndex::collate(std::u16string_view a, std::u16string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    return collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                             status);
}

std::u16string_view ReferenceWordIndex::wordOf(const Entry& entry) const
{
    return std::u16string_view(text).substr(entry.offset, entry.length);
}

// Each row holds word, weight and method key, in that order; a wrong column type makes std::get
// throw. Empty words are skipped.
ReferenceWordIndex ReferenceWordIndex::build(const util::sqlite::Rows& rows, const char* localeName)
{
    ReferenceWordIndex index(localeName);
    for (const auto& row : rows) {
        const auto& word = std::get<std::string>(row.at(0));
        if (word.empty()) {
            continue;
        }
        // Only the low 32 bits of the weight are kept, read as signed.
        const auto weight = static_cast<int32_t>(static_cast<uint32_t>(std::get<int64_t>(row.at(1))));
        auto& entries = index.byCollation[std::get<std::string>(row.at(2))];
        const auto units = utf16Of(word);
        // Each entry records its offset and length in the shared buffer and its position among its
        // method's rows, which breaks collation ties below.
        entries.push_back({static_cast<uint32_t>(index.text.size()), static_cast<uint32_t>(units.size()), weight,
                           static_cast<uint32_t>(entries.size())});
        index.text += units;
    }
    for (auto& [key, entries] : index.byCollation) {
        // Words that collate equal stay in row order.
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            const auto order = index.collate(index.wordOf(a), index.wordOf(b));
            return order == UCOL_LESS || (order == UCOL_EQUAL && a.row < b.row);
        });
        // The length order copies the collation order with a stable sort, so words of one length
        // stay in collation order.
        auto byLength = entries;
        std::stable_sort(byLength.begin(), byLength.end(),
                         [](const Entry& a, const Entry& b) { return a.length < b.length; });
        index.byLength[key] = std::move(byLength);
    }
    return index;
}

ReferenceWordIndex ReferenceWordIndex::load(util::sqlite::Database& database, const char* localeName)
{
    return build(database.execute("SELECT word, weight, method_key FROM word"), localeName);
}

std::set<ReferenceWordIndex::Completion> ReferenceWordIndex::findWordsWithPrefix(
    std::string_view prefix, const std::vector<std::string>& methodKeys, std::size_t limit) const
{
    // One iterator serves every weight computation of this call.
    PrimaryWeights weights(*collator);
    const std::u16string prefix16 = utf16Of(prefix);
    const auto prefixWeights = weights.of(prefix16);
    std::set<Completion> result;
    for (const auto& key : methodKeys) {
        // at throws std::out_of_range for a method key that has no words.
        const auto& entries = byCollation.at(key);
        // Words that begin with the prefix collate at or above it, and together: from the first
        // that does not collate below it, as long as they begin with it.
        auto entry = std::partition_point(entries.begin(), entries.end(),
                                          [&](const Entry& e) { return collate(wordOf(e), prefix16) == UCOL_LESS; });
        // Only as many of the word's weights as the prefix has are compared, so "hus" matches
        // "husene". An empty prefix has no weights and matches every word of the key.
        for (; entry != entries.end() && weights.of(wordOf(*entry), prefixWeights.size()) == prefixWeights; ++entry) {
            result.insert({entry->weight, utf8Of(wordOf(*entry))});
        }
    }
    // Entries from all keys are merged first; then the completions that the set orders first are
    // dropped until at most limit remain.
    while (result.size() > limit) {
        result.erase(result.begin());
    }
    return result;
}

ReferenceWordIndex::NearestWords ReferenceWordIndex::findNearestWords(std::string_view word,
                                                                      const std::string& methodKey) const
{
    // x is the byte length of the UTF-8 query, while entry lengths are UTF-16 units. d = x / 2
    // never exceeds x, so x - d does not wrap. With x = 6 the window is lengths 4 to 9; with x = 1
    // it is empty.
    const std::size_t x = word.size();
    const std::size_t d = x / 2;
    const std::u16string word16 = utf16Of(word);
    struct Candidate {
        std::size_t distance;
        uint32_t weight;
        std::u16string_view word;
    };
    // The entries of lengths x - d + 1 to x + d.
    const auto& entries = byLength.at(methodKey);
    // byLength is sorted by length, so this finds the first entry longer than x - d.
    auto entry = std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) { return e.length <= x - d; });
    std::vector<Candidate> candidates;
    for (; entry != entries.end() && entry->length <= x + d; ++entry) {
        const auto candidate = wordOf(*entry);
        candidates.push_back({editDistance(word16, candidate), static_cast<uint32_t>(entry->weight), candidate});
    }
    // Nearest words come first, then heavier ones, then UTF-16 unit order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance) {
            return a.distance < b.distance;
        }
        if (a.weight != b.weight) {
            return a.weight > b.weight;
        }
        return a.word < b.word;
    });
    NearestWords result;
    // candidateCount counts the whole window, before the limit and the skipping of repeats.
    result.candidateCount = candidates.size();
    for (const auto& candidate : candidates) {
        if (result.words.size() >= nearestLimit) {
            break;
        }
        std::string text = utf8Of(candidate.word);
        // Only a repeat of the word just kept is skipped; the same word at a non-adjacent place in
        // the order stays.
        if (!result.words.empty() && result.words.back() == text) {
            continue;
        }
        result.words.push_back(std::move(text));
    }
    return result;
}

} // namespace vx7::tools
