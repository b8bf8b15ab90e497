/*
 * Builds the benchmark dictionaries from a word list and predicts, from the list alone, what
 * searches in them must return. benchDictionary makes word i into entry i + 1, with its text from
 * benchEntryText. BenchEntries repeats that numbering: it maps each word's lowerCased form to its
 * ids. article then rebuilds those entries' texts with the same benchEntryText, framed by the
 * standard metadata's html_prefix, html_middle and html_suffix.
 */
#include "bench/support/bench_words.h"

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vx7::bench {

std::filesystem::path wordListPath()
{
    const char* configured = std::getenv("VX7_BENCH_WORDS");
    // Only an unset variable falls back to the fixed path; an empty value becomes an empty path.
    return configured ? configured : "/usr/share/dict/danish";
}

std::string benchEntryText(int number, std::size_t index, const std::string& word)
{
    // For number 3, index 0 and word "hus" this gives "<div class=\"entry\"><h1>hus</h1><p>bench3
    // 0</p></div>".
    return fmt::format("<div class=\"entry\"><h1>{}</h1><p>bench{} {}</p></div>", word, number, index);
}

tools::DictionaryDescription benchDictionary(int number, const std::vector<std::string>& words)
{
    tools::DictionaryDescription d;
    d.id = fmt::format("bench{}", number);
    d.publisher = "Valmerik";
    d.title = d.id;
    // The single method's key "k" is the key that each entry's form and the weighted words use
    // below.
    d.methods = {{.key = "k", .id = d.id + "-1", .title = d.id}};
    d.entries.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Ids start at 1, so word i is entry i + 1; BenchEntries counts the same way.
        d.entries.push_back({static_cast<int64_t>(i + 1), words[i], benchEntryText(number, i, words[i]), {{"k", words[i]}}});
    }
    d.words = tools::weightedWords(words, "k");
    return d;
}

std::string lowerCased(const std::string& text)
{
    // ICU works in UTF-16, so the text goes through a UnicodeString and back; the size is cast to
    // ICU's int32_t length.
    auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    units.toLower(icu::Locale("da"));
    std::string lowered;
    units.toUTF8String(lowered);
    return lowered;
}

BenchEntries::BenchEntries(std::vector<std::string> list) : words(std::move(list))
{
    // One form per entry, so a search lists the entries of a form by id.
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words that lower-case alike, such as "Hus" and "hus" or a repeated word, share one form,
        // and their ids gather in list order.
        idsByForm[lowerCased(words[i])].push_back(static_cast<int64_t>(i + 1));
    }
}

std::vector<int64_t> BenchEntries::idsOf(const std::string& query) const
{
    const auto found = idsByForm.find(lowerCased(query));
    // A query with no matching form gives an empty list.
    return found == idsByForm.end() ? std::vector<int64_t>{} : found->second;
}

std::string BenchEntries::article(int number, const std::vector<int64_t>& ids) const
{
    std::string prefix;
    std::string middle;
    std::string suffix;
    // Other metadata names are ignored, and a repeated name keeps its last value.
    for (const auto& [name, value] : tools::standardMetadata()) {
        if (name == "html_prefix") {
            prefix = value;
        } else if (name == "html_middle") {
            middle = value;
        } else if (name == "html_suffix") {
            suffix = value;
        }
    }
    std::string text = prefix;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto index = static_cast<std::size_t>(ids[i] - 1);
        // An id below 1 or past the list throws, so an id of 0 never reaches words.
        if (ids[i] < 1 || index >= words.size()) {
            throw std::out_of_range(fmt::format("no entry {}", ids[i]));
        }
        // middle goes only between entries: two ids give prefix, entry, middle, entry, suffix, and
        // no ids give prefix and suffix alone.
        text += (i > 0 ? middle : "") + benchEntryText(number, index, words[index]);
    }
    return text + suffix;
}

} // namespace vx7::bench
