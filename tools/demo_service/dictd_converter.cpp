/*
 * Turns dictd data into a dictionary description. read() loads the index and the data file,
 * gunzipping data that ends in ".dz", and cuts each article out by its base64 offset and length.
 * describe() merges repeated headwords into one entry and builds search forms from the
 * Danish-lowered headword and its aa/å spellings. It renders each article through articleHtml(),
 * which escapes the text, turns "<tag>" markers into word-class labels, and lays the senses out as
 * a paragraph or a list.
 */
#include "tools/demo_service/dictd_converter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "src/util/collator.h"
#include "src/util/inflate.h"
#include "src/util/util.h"

namespace vx7::tools {
namespace {

// Reads the whole file as raw bytes; throws only when the file cannot be opened.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t decodeNumber(std::string_view text)
{
    // A character's digit value is its position in this alphabet, so "Bc" is 1 × 64 + 28 = 92.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.empty()) throw std::runtime_error("empty number in the dictd index");
    uint64_t value = 0;
    for (char c : text) {
        const auto digit = alphabet.find(c);
        // Checked before multiplying: any value above UINT64_MAX >> 6 would lose high bits when
        // multiplied by 64, while the largest allowed value plus digit 63 still fits.
        if (digit == std::string_view::npos || value > (UINT64_MAX >> 6)) {
            throw std::runtime_error("bad number in the dictd index: " + std::string(text));
        }
        value = value * 64 + digit;
    }
    return value;
}

// Splits on '\n' and drops a trailing '\r', so CRLF files give the same lines. A last line without
// a newline is kept, and empty text gives no lines.
std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

struct WordClass {
    std::string_view tag;
    std::string_view danishAbbreviation;
    std::string_view danishName;
    std::string_view englishAbbreviation;
    std::string_view englishName;
};

// The tags of the Danish-English data, with what Danish and English dictionaries write for them.
constexpr WordClass wordClasses[] = {
    {"n", "sb.", "substantiv", "n.", "noun"},
    {"v", "vb.", "verbum", "v.", "verb"},
    {"adj", "adj.", "adjektiv", "adj.", "adjective"},
    {"adverb", "adv.", "adverbium", "adv.", "adverb"},
    {"udr\u00e5bsord", "interj.", "interjektion", "interj.", "interjection"},
    {"numeral", "num.", "talord", "num.", "numeral"},
    {"pronoun", "pron.", "pronomen", "pron.", "pronoun"},
};

// A tag's word class as the person reads it; an unknown tag is shown as its word.
std::string wordClassHtml(std::string_view tag, std::string_view language)
{
    // The first matching tag wins; any language other than "da" gets the English labels.
    for (const auto& known : wordClasses) {
        if (known.tag != tag) continue;
        const bool danish = language == "da";
        return "<i class=\"word-class\" title=\"" +
               std::string(danish ? known.danishName : known.englishName) + "\">" +
               std::string(danish ? known.danishAbbreviation : known.englishAbbreviation) + "</i>";
    }
    // An unknown tag is escaped, since it comes straight from the data.
    return "<i class=\"word-class\">" + DictdConverter::escapeHtml(tag) + "</i>";
}

// The text escaped, with each "<tag>" in it a word class.
std::string withWordClasses(std::string_view text, std::string_view language)
{
    std::string html;
    while (!text.empty()) {
        // A '<' with no later '>' is not a tag: the rest of the text is escaped as plain text. For
        // "a <n> b", "a " and " b" are escaped and "n" becomes a label.
        const auto open = text.find('<');
        const auto close = open == std::string_view::npos ? open : text.find('>', open);
        if (close == std::string_view::npos) {
            html += DictdConverter::escapeHtml(text);
            break;
        }
        html += DictdConverter::escapeHtml(text.substr(0, open));
        html += wordClassHtml(text.substr(open + 1, close - open - 1), language);
        text.remove_prefix(close + 1);
    }
    return html;
}

// "12. text": the number and the text, when the line is a numbered sense.
std::optional<std::pair<unsigned long, std::string_view>> numberedSense(std::string_view line)
{
    // At most four digits are read, so stoul cannot overflow. "12. big" gives {12, "big"}, while
    // "1." and "1.x" give nothing because ". " must follow the digits.
    std::size_t digits = 0;
    while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits + 1 >= line.size() || line[digits] != '.' || line[digits + 1] != ' ') return std::nullopt;
    return std::pair{std::stoul(std::string(line.substr(0, digits))), util::trim(line.substr(digits + 2))};
}

// One sense as a paragraph; numbered senses as one ordered list that keeps their numbers;
// others as a plain list.
std::string sensesHtml(const std::vector<std::string>& senses, std::string_view language)
{
    // A single unnumbered sense becomes a paragraph. No senses at all gives an empty <ul>, since
    // numbered requires at least one sense.
    if (senses.size() == 1 && !numberedSense(senses.front())) {
        return "<p class=\"sense\">" + withWordClasses(senses.front(), language) + "</p>";
    }
    const bool numbered = !senses.empty() && std::ranges::all_of(senses, [](const auto& sense) {
        return numberedSense(sense).has_value();
    });
    std::string html = numbered ? "<ol class=\"senses\">" : "<ul class=\"senses\">";
    unsigned long expected = 1;
    for (const auto& sense : senses) {
        if (!numbered) {
            html += "<li>" + withWordClasses(sense, language) + "</li>";
            continue;
        }
        const auto [number, text] = *numberedSense(sense);
        // A value attribute appears only where numbering breaks: for senses 1, 2, 5 the third item
        // gets value="5", and 6 is expected next.
        html += number == expected ? "<li>" : "<li value=\"" + std::to_string(number) + "\">";
        html += withWordClasses(text, language) + "</li>";
        expected = number + 1;
    }
    return html + (numbered ? "</ol>" : "</ul>");
}

} // namespace

// Duplicates are skipped. "håb" gives ["håb", "haab"] and "gaard" gives ["gaard", "gård"], while a
// word with neither spelling stays alone, because both replacements equal it.
std::vector<std::string> DictdConverter::searchTerms(const std::string& lowered)
{
    // Danish collation counts "aa" as "å", and so does completion: a search finds both spellings.
    std::vector<std::string> terms{lowered};
    for (auto other : {util::replaceAll(lowered, "\u00e5", "aa"), util::replaceAll(lowered, "aa", "\u00e5")}) {
        if (std::find(terms.begin(), terms.end(), other) == terms.end()) terms.push_back(std::move(other));
    }
    return terms;
}

std::vector<DictdEntry> DictdConverter::read(const std::filesystem::path& index, const std::filesystem::path& data)
{
    std::string articles = readFile(data);
    // Only a ".dz" extension triggers decompression; other data is used as read.
    if (data.extension() == ".dz") {
        const auto bytes = util::gunzip(reinterpret_cast<const uint8_t*>(articles.data()),
                                        static_cast<uint32_t>(articles.size()));
        articles.assign(bytes.begin(), bytes.end());
    }
    std::vector<DictdEntry> entries;
    for (const auto& line : lines(readFile(index))) {
        // The database's own metadata entries are not articles.
        if (line.empty() || line.starts_with("00database") || line.starts_with("00-database")) continue;
        const auto first = line.find('\t');
        // A line needs at least two tabs. A third tab would leave a '\t' in the length field,
        // which decodeNumber rejects.
        const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) throw std::runtime_error("bad dictd index line: " + line);
        const auto offset = decodeNumber(std::string_view(line).substr(first + 1, second - first - 1));
        const auto length = decodeNumber(std::string_view(line).substr(second + 1));
        // Written as a subtraction so that offset + length cannot overflow.
        if (offset > articles.size() || length > articles.size() - offset) {
            throw std::runtime_error("dictd index line past the data: " + line);
        }
        entries.push_back({line.substr(0, first), articles.substr(offset, length)});
    }
    return entries;
}

std::string DictdConverter::escapeHtml(std::string_view text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

std::string DictdConverter::articleHtml(const DictdEntry& entry, std::string_view interfaceLanguage)
{
    auto textLines = lines(entry.text);
    std::string html = "<h3 class=\"headword\">" + escapeHtml(entry.headword) + "</h3>";
    // The first line repeats the headword with its pronunciation and word class.
    if (!textLines.empty() && textLines.front() != entry.headword && textLines.front().starts_with(entry.headword)) {
        const auto grammar = util::trim(std::string_view(textLines.front()).substr(entry.headword.size()));
        html += "<p class=\"grammar\">" + withWordClasses(grammar, interfaceLanguage) + "</p>";
    }
    std::vector<std::string> senses;
    for (std::size_t i = 1; i < textLines.size(); ++i) {
        const auto sense = util::trim(textLines[i]);
        // Blank lines separate nothing and are dropped.
        if (!sense.empty()) senses.emplace_back(sense);
    }
    return html + sensesHtml(senses, interfaceLanguage);
}

DictionaryDescription DictdConverter::describe(const std::vector<DictdEntry>& entries, const DictdSource& source)
{
    DictionaryDescription description;
    description.id = source.dictId;
    description.publisher = source.publisher;
    description.title = source.title;
    // The single method's key, shared by every search form and by the ranked word list.
    const std::string key = "m1";
    const util::Collator collator("da");
    description.methods.push_back({.key = key,
                                   .id = source.methodId,
                                   .title = source.title,
                                   .sourceLanguage = source.sourceLanguage,
                                   .targetLanguage = source.targetLanguage,
                                   .kind = "translation",
                                   .description = {},
                                   .isDefault = 1});
    // A headword listed twice is one article with both texts.
    std::map<std::string, std::size_t> byHeadword;
    std::vector<std::string> headwords;
    for (const auto& entry : entries) {
        // The map stores each headword's position in description.entries, and entry ids are those
        // positions plus one.
        const auto [found, added] = byHeadword.try_emplace(entry.headword, description.entries.size());
        if (added) {
            std::vector<SearchForm> forms;
            for (auto& term : searchTerms(collator.toLower(entry.headword))) forms.push_back({key, std::move(term)});
            description.entries.push_back({.id = static_cast<int64_t>(description.entries.size() + 1),
                                           .headword = entry.headword,
                                           .html = articleHtml(entry, source.interfaceLanguage),
                                           .forms = std::move(forms)});
            headwords.push_back(entry.headword);
        } else {
            // A repeated headword appends its article HTML to the first entry instead of adding an
            // entry.
            description.entries[found->second].html += articleHtml(entry, source.interfaceLanguage);
        }
    }
    // Each distinct headword is ranked once, in the order it first appeared.
    description.words = rankedWords(headwords, key);
    return description;
}

} // namespace vx7::tools
