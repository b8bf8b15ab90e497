#include "src/util/primary_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include <unicode/coleitr.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

namespace vx7::util {

namespace {

// The primary weights of the text's collation elements, whole: the iterator gives a weight's
// low half in a continuation element of its own.
template <typename Visit>
bool visitPrimaries(icu::CollationElementIterator& elements, const icu::UnicodeString& text, Visit&& visit)
{
    UErrorCode status = U_ZERO_ERROR;
    elements.setText(text, status);
    uint32_t pending = 0;
    bool open = false;
    for (int32_t element = elements.next(status);
         U_SUCCESS(status) && element != icu::CollationElementIterator::NULLORDER; element = elements.next(status)) {
        const auto value = static_cast<uint32_t>(element);
        if ((value & 0xC0) == 0xC0) {
            if (open) {
                pending |= value >> 16;
            }
            continue;
        }
        if (open) {
            visit(pending);
        }
        open = (value >> 16) != 0;
        pending = value & 0xFFFF0000;
    }
    if (open) {
        visit(pending);
    }
    return U_SUCCESS(status);
}

std::vector<uint32_t> primariesOf(icu::CollationElementIterator& elements, const icu::UnicodeString& text)
{
    std::vector<uint32_t> weights;
    if (!visitPrimaries(elements, text, [&](uint32_t weight) { weights.push_back(weight); })) {
        weights.assign(4, 0);
    }
    return weights;
}

// The strings of a set, without its single code points.
std::vector<icu::UnicodeString> stringsOf(const icu::UnicodeSet& set)
{
    std::vector<icu::UnicodeString> strings;
    for (icu::UnicodeSetIterator item(set); item.next();) {
        if (item.isString()) {
            strings.push_back(item.getString());
        }
    }
    return strings;
}

bool allBelow(const icu::UnicodeString& text, std::size_t size)
{
    for (int32_t at = 0; at < text.length(); ++at) {
        if (text.charAt(at) >= size) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<PrimaryKeys> PrimaryKeys::make(const icu::Collator& collator)
{
    const auto* ruleBased = dynamic_cast<const icu::RuleBasedCollator*>(&collator);
    if (!ruleBased || collator.getStrength() != icu::Collator::PRIMARY) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool plain = collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) == UCOL_NON_IGNORABLE &&
                       collator.getAttribute(UCOL_CASE_LEVEL, status) == UCOL_OFF &&
                       collator.getAttribute(UCOL_NUMERIC_COLLATION, status) == UCOL_OFF;
    UErrorCode reorderStatus = U_ZERO_ERROR;
    const int32_t reordered = collator.getReorderCodes(nullptr, 0, reorderStatus);
    if (U_FAILURE(status) || !plain || reordered != 0) {
        return nullptr;
    }
    std::unique_ptr<PrimaryKeys> keys(new PrimaryKeys(*ruleBased));
    // Fewer units when the weights of all of them do not fit a byte each.
    for (const std::size_t size : {tableSize, std::size_t{0x100}, std::size_t{0x80}}) {
        if (keys->fill(size)) {
            return keys;
        }
    }
    return nullptr;
}

PrimaryKeys::PrimaryKeys(const icu::RuleBasedCollator& collator) : collator(collator) {}

PrimaryKeys::~PrimaryKeys() = default;

bool PrimaryKeys::fill(std::size_t size)
{
    units.fill(notInTable);
    endsContraction.fill(false);
    contractions.clear();
    primaries.clear();

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet joined;
    icu::UnicodeSet withPrefixes;
    ucol_getContractionsAndExpansions(collator.toUCollator(), joined.toUSet(), nullptr, false, &status);
    ucol_getContractionsAndExpansions(collator.toUCollator(), withPrefixes.toUSet(), nullptr, true, &status);
    std::unique_ptr<icu::CollationElementIterator> elements(collator.createCollationElementIterator(icu::UnicodeString()));
    if (U_FAILURE(status) || !elements) {
        return false;
    }
    std::array<bool, tableSize> covered{};
    std::fill(covered.begin(), covered.begin() + static_cast<std::ptrdiff_t>(size), true);
    // Only units below size reach it; checked, as the compiler cannot tell a unit read from a text
    // (0xFFFF past its end) from one of the table.
    const auto coveredUnit = [&covered](char16_t unit) -> bool& { return covered.at(unit); };
    // A unit whose weights depend on the units before it is left to ICU. The first unit of such
    // a string is only the context; a text with a unit past the table is left to ICU anyway.
    for (const auto& text : stringsOf(withPrefixes)) {
        if (!allBelow(text, size) || joined.contains(text)) {
            continue;
        }
        for (int32_t at = 1; at < text.length(); ++at) {
            if (text.charAt(at) < size) {
                coveredUnit(text.charAt(at)) = false;
            }
        }
    }
    // Two units of the table that collate as one are looked up as a pair; a unit that begins a
    // longer contraction of table units is left to ICU.
    std::vector<icu::UnicodeString> pairs;
    for (const auto& text : stringsOf(joined)) {
        if (!allBelow(text, size)) {
            continue;
        }
        if (text.length() == 2) {
            pairs.push_back(text);
        } else if (text.length() > 2) {
            coveredUnit(text.charAt(0)) = false;
        }
    }
    std::vector<std::pair<char16_t, std::vector<uint32_t>>> single;
    for (std::size_t unit = 0; unit < size; ++unit) {
        if (covered[unit]) {
            single.emplace_back(static_cast<char16_t>(unit),
                                primariesOf(*elements, icu::UnicodeString(static_cast<char16_t>(unit))));
            covered[unit] = single.back().second.size() <= 3;
        }
    }
    std::vector<std::pair<icu::UnicodeString, std::vector<uint32_t>>> joinedWeights;
    for (const auto& pair : pairs) {
        if (coveredUnit(pair.charAt(0)) && coveredUnit(pair.charAt(1))) {
            joinedWeights.emplace_back(pair, primariesOf(*elements, pair));
            coveredUnit(pair.charAt(0)) = joinedWeights.back().second.size() <= 3;
        }
    }
    // Ranks of the weights of what stays covered.
    const auto keep = [&](const std::vector<uint32_t>& weights) {
        primaries.insert(primaries.end(), weights.begin(), weights.end());
    };
    for (const auto& [unit, weights] : single) {
        if (covered[unit]) {
            keep(weights);
        }
    }
    for (const auto& [pair, weights] : joinedWeights) {
        if (coveredUnit(pair.charAt(0)) && coveredUnit(pair.charAt(1))) {
            keep(weights);
        }
    }
    std::sort(primaries.begin(), primaries.end());
    primaries.erase(std::unique(primaries.begin(), primaries.end()), primaries.end());
    // Byte 0 ends a key; the escape after the last weight, 2n + 1, must stay a byte.
    if (primaries.size() > 127) {
        return false;
    }
    for (const auto& [unit, weights] : single) {
        if (covered[unit]) {
            units[unit] = entryOf(weights);
        }
    }
    for (const auto& [pair, weights] : joinedWeights) {
        const char16_t first = pair.charAt(0);
        const char16_t second = pair.charAt(1);
        if (covered[first] && covered[second]) {
            contractions.push_back({first, second, entryOf(weights)});
            units[first] |= beginsPair;
            endsContraction[second] = true;
        }
    }
    std::sort(contractions.begin(), contractions.end(), [](const Contraction& a, const Contraction& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return true;
}

uint8_t PrimaryKeys::codeOf(uint32_t primary) const
{
    const auto found = std::lower_bound(primaries.begin(), primaries.end(), primary);
    const auto rank = static_cast<uint8_t>(found - primaries.begin());
    return found != primaries.end() && *found == primary ? static_cast<uint8_t>(2 * rank + 2)
                                                         : static_cast<uint8_t>(2 * rank + 1);
}

PrimaryKeys::Entry PrimaryKeys::entryOf(const std::vector<uint32_t>& weights) const
{
    Entry entry = static_cast<Entry>(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        entry |= static_cast<Entry>(codeOf(weights[i])) << (8 * (i + 1));
    }
    return entry;
}

const PrimaryKeys::Entry* PrimaryKeys::contraction(char16_t first, char16_t second) const
{
    const auto found = std::lower_bound(contractions.begin(), contractions.end(), std::pair{first, second},
                                        [](const Contraction& item, const std::pair<char16_t, char16_t>& key) {
                                            return item.first != key.first ? item.first < key.first
                                                                           : item.second < key.second;
                                        });
    if (found == contractions.end() || found->first != first || found->second != second) {
        return nullptr;
    }
    return &found->entry;
}

PrimaryKeys::Writer::Writer(const PrimaryKeys& keys) : keys(keys) {}

PrimaryKeys::Writer::~Writer() = default;

std::size_t PrimaryKeys::Writer::write(std::u16string_view text, uint8_t* out, std::size_t room)
{
    const std::size_t most = 3 * text.size() + 4;
    uint8_t* target = out;
    if (room < most) {
        scratch.resize(most);
        target = scratch.data();
    }
    const std::size_t length = writeFromTable(text, target);
    if (length == std::string_view::npos) {
        return writeFromElements(text, out, room);
    }
    if (target != out) {
        std::copy_n(target, std::min(length, room), out);
    }
    return length;
}

std::size_t PrimaryKeys::Writer::writeFromTable(std::u16string_view text, uint8_t* out) const
{
    // Locals, so that the writes through out are not taken to change them.
    const Entry* const table = keys.units.data();
    const char16_t* const units = text.data();
    const std::size_t size = text.size();
    std::size_t length = 0;
    for (std::size_t at = 0; at < size; ++at) {
        const char16_t unit = units[at];
        if (unit >= tableSize) {
            return std::string_view::npos;
        }
        Entry entry = table[unit];
        if ((entry & (notInTable | beginsPair)) != 0) [[unlikely]] {
            if ((entry & notInTable) != 0) {
                return std::string_view::npos;
            }
            const char16_t next = at + 1 < size ? units[at + 1] : 0;
            if (next < tableSize && keys.endsContraction[next]) {
                if (const Entry* pair = keys.contraction(unit, next)) {
                    entry = *pair;
                    ++at;
                }
            }
        }
        // All three bytes and one more, of which the count stay.
        const uint32_t bytes = entry >> 8;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + length, &bytes, sizeof bytes);
        } else {
            out[length] = static_cast<uint8_t>(bytes);
            out[length + 1] = static_cast<uint8_t>(bytes >> 8);
            out[length + 2] = static_cast<uint8_t>(bytes >> 16);
        }
        length += entry & 3;
    }
    out[length] = 0;
    return length + 1;
}

std::size_t PrimaryKeys::Writer::writeFromElements(std::u16string_view text, uint8_t* out, std::size_t room)
{
    if (!elements) {
        elements.reset(keys.collator.createCollationElementIterator(icu::UnicodeString()));
        if (!elements) {
            throw std::bad_alloc();
        }
    }
    std::size_t length = 0;
    const auto put = [&](uint8_t byte) {
        if (length < room) {
            out[length] = byte;
        }
        ++length;
    };
    const icu::UnicodeString units(text.data(), static_cast<int32_t>(text.size()));
    const bool read = visitPrimaries(*elements, units, [&](uint32_t primary) {
        const uint8_t code = keys.codeOf(primary);
        put(code);
        // An escape: the weight in groups of seven bits, each with the top bit set (never a
        // zero byte), in order of significance.
        if ((code & 1) != 0) {
            for (int shift = 28; shift >= 0; shift -= 7) {
                put(static_cast<uint8_t>(0x80 | ((primary >> shift) & 0x7F)));
            }
        }
    });
    if (!read) {
        return 0;
    }
    put(0);
    return length;
}

} // namespace vx7::util
