/*
 * Produces the word rows for dictionaries. readWordList reads a list, and weightOf and
 * weightedWords give each word a weight from a hash of its bytes. rankedWords orders words for
 * completion, and syntheticWords enlarges a list with variants made by pseudo-random edits.
 * Everything is deterministic: weights depend on the word alone, and the variants depend only on
 * their position and the base list, both through mix.
 */
#include "tools/mkdict/dictionary_builder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "src/util/collator.h"
#include "src/util/unicode.h"

namespace vx7::tools {

namespace {

uint64_t mix(uint64_t value)
{
    // splitmix64's finaliser: every input bit reaches every output bit.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// 64-bit FNV-1a over the bytes, then mixed, so words that differ in one byte still get far-apart
// hashes.
uint64_t hashOf(std::string_view text)
{
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    return mix(hash);
}

// The 26 Latin letters plus æ, ø and å, as UTF-16 units: the pool for inserted and replaced
// letters.
const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz\u00E6\u00F8\u00E5";
const std::array<std::u16string_view, 7> endings = {u"e", u"er", u"en", u"et", u"s", u"ne", u"erne"};

// Each pick mixes random again, so one seed gives a fixed series of choices: first which of five
// edits, then where and with which letter or ending. The word is edited as UTF-16 units, so æ, ø
// and å count as one letter each.
std::string variantOf(const std::string& word, uint64_t random)
{
    std::u16string units = util::toUtf16(word);
    const auto pick = [&](std::size_t n) {
        random = mix(random);
        return static_cast<std::size_t>(random % n);
    };
    switch (pick(5)) {
    case 0:
        units += endings[pick(endings.size())];
        break;
    case 1:
        units[pick(units.size())] = letters[pick(letters.size())];
        break;
    case 2:
        units.insert(units.begin() + static_cast<std::ptrdiff_t>(pick(units.size() + 1)), letters[pick(letters.size())]);
        break;
    case 3:
        // Words of two units or fewer get a letter added instead, so deletion never takes a word
        // below two units.
        if (units.size() > 2) {
            units.erase(pick(units.size()), 1);
        } else {
            units += letters[pick(letters.size())];
        }
        break;
    default:
        // A one-unit word has no pair to swap and gets "e" appended instead.
        if (units.size() > 1) {
            const std::size_t at = pick(units.size() - 1);
            std::swap(units[at], units[at + 1]);
        } else {
            units += endings[0];
        }
        break;
    }
    return util::toUtf8(units);
}

} // namespace

std::vector<std::string> readWordList(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(fmt::format("Cannot read word list {}", path.string()));
    }
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the carriage return of CRLF files; any other whitespace stays part of the word.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            words.push_back(line);
        }
    }
    return words;
}

int64_t weightOf(std::string_view word)
{
    // rank falls in 1 to 100000 and the weight is 100000 / rank: rank 1 weighs 100000, rank 2
    // weighs 50000, and every rank above 50000 weighs 1.
    const uint64_t rank = hashOf(word) % 100000 + 1;
    return static_cast<int64_t>(100000 / rank);
}

std::vector<WordDescription> weightedWords(const std::vector<std::string>& words, const std::string& methodKey)
{
    std::vector<WordDescription> result;
    result.reserve(words.size());
    for (const auto& word : words) {
        result.push_back({word, weightOf(word), methodKey});
    }
    return result;
}

std::vector<WordDescription> rankedWords(const std::vector<std::string>& words, const std::string& methodKey)
{
    const util::Collator collator("da");
    struct Ranked {
        std::string word;
        std::u16string units;
        std::size_t length;
        std::size_t extensions;
    };
    std::vector<std::string> lowered;
    lowered.reserve(words.size());
    for (const auto& word : words) {
        lowered.push_back(collator.toLower(word));
    }
    std::vector<std::string> sorted = lowered;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Ranked> ranked;
    ranked.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& stem = lowered[i];
        // The words that begin with this one lie together in byte order, right after it.
        const auto first = std::upper_bound(sorted.begin(), sorted.end(), stem);
        // extensions counts the words that begin with stem but differ from it; copies equal to the
        // stem are skipped by upper_bound. For hest, hus, huse and husene, "hus" gets 2.
        const auto last = std::find_if(first, sorted.end(), [&](const std::string& other) { return !other.starts_with(stem); });
        auto units = util::toUtf16(words[i]);
        // Length is counted in UTF-16 units of the word as given, not of its lowered form.
        const auto length = units.size();
        ranked.push_back({words[i], std::move(units), length, static_cast<std::size_t>(last - first)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.extensions != b.extensions) return a.extensions > b.extensions;
        // Ties fall to Danish collation and then to byte order, so words that differ only in case
        // still get a fixed order.
        const auto order = collator.compare(a.units, b.units);
        if (order != util::Collator::Result::Equal) return order == util::Collator::Result::Less;
        return a.word < b.word;
    });
    std::vector<WordDescription> result;
    result.reserve(ranked.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        // With n words the first gets n and the last gets 1, so no two share a weight even when
        // words repeat.
        result.push_back({ranked[i].word, static_cast<int64_t>(ranked.size() - i), methodKey});
    }
    return result;
}

std::vector<std::string> syntheticWords(const std::vector<std::string>& base, std::size_t count)
{
    // An empty base gives no words, whatever count asks for.
    if (base.empty()) {
        return {};
    }
    // A count below the list's size truncates the list.
    std::vector<std::string> words(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(count, base.size())));
    words.reserve(count);
    for (std::size_t i = words.size(); i < count; ++i) {
        // Word i depends only on i and the base list, so a larger count extends the list that a
        // smaller count gives.
        const uint64_t random = mix(i);
        words.push_back(variantOf(base[random % base.size()], random));
    }
    return words;
}

} // namespace vx7::tools
