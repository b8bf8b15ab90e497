#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
class CollationElementIterator;
class RuleBasedCollator;
U_NAMESPACE_END

namespace vx7::util {

// Byte keys that order texts as a collator does at primary strength, for sorting many words at
// a fraction of the cost of ICU's sort keys. A text of the table's characters (the first code
// points, where the common Latin letters, digits and signs lie) costs one look-up per character:
// each primary weight those characters have becomes one byte, its rank among them. Any other
// text takes its weights from ICU's collation elements; a weight outside the table becomes an
// escape byte that ranks it between the table's, then five bytes of its value. Keys compare
// bytewise as the collator compares their texts, equal exactly when the texts collate equal;
// they are not ICU sort keys and are never compared with those.
class PrimaryKeys {
public:
    // Nothing when the collator's order is more than the primary weights of its collation
    // elements (another strength, a case level, numeric collation, ignored variable characters,
    // reordered scripts) or when it is not rule based.
    static std::unique_ptr<PrimaryKeys> make(const icu::Collator& collator);
    ~PrimaryKeys();
    PrimaryKeys(const PrimaryKeys&) = delete;
    PrimaryKeys& operator=(const PrimaryKeys&) = delete;

    // Writes keys for one thread at a time.
    class Writer {
    public:
        explicit Writer(const PrimaryKeys& keys);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Writes the text's key and a terminating zero to out as far as room allows and returns
        // the length of both, as ICU's getSortKey does; 0 when ICU fails.
        std::size_t write(std::u16string_view text, uint8_t* out, std::size_t room);

    private:
        // The key from the table into out, which has room for three bytes a unit and four more;
        // npos when the text has a unit the table does not cover.
        std::size_t writeFromTable(std::u16string_view text, uint8_t* out) const;
        std::size_t writeFromElements(std::u16string_view text, uint8_t* out, std::size_t room);

        const PrimaryKeys& keys;
        std::unique_ptr<icu::CollationElementIterator> elements;
        std::vector<uint8_t> scratch;
    };

    // The units below this are looked up in the table.
    static constexpr std::size_t tableSize = 0x180;

private:
    // The bytes of a unit or of a pair, packed: their count in the low two bits, flags above it,
    // then up to three bytes, the first in bits 8 to 15.
    using Entry = uint32_t;
    static constexpr Entry notInTable = 0x80;
    static constexpr Entry beginsPair = 0x40;
    struct Contraction {
        char16_t first;
        char16_t second;
        Entry entry;
    };

    explicit PrimaryKeys(const icu::RuleBasedCollator& collator);
    // Fills the table for the units below size; false when their weights are too many for a
    // byte each.
    bool fill(std::size_t size);
    // The byte of a primary weight of the table, or the escape byte that ranks it among them.
    uint8_t codeOf(uint32_t primary) const;
    Entry entryOf(const std::vector<uint32_t>& weights) const;
    // The entry of the pair, or nothing when the two units do not collate as one.
    const Entry* contraction(char16_t first, char16_t second) const;

    const icu::RuleBasedCollator& collator;
    // By unit; a unit that begins a pair is marked beginsPair.
    std::array<Entry, tableSize> units{};
    // Units that end a pair.
    std::array<bool, tableSize> endsContraction{};
    // Sorted by their two units.
    std::vector<Contraction> contractions;
    // The table's primary weights in order: the i-th is written as the byte 2i + 2; a weight
    // between the i-th and the one before it as the escape byte 2i + 1.
    std::vector<uint32_t> primaries;
};

} // namespace vx7::util
