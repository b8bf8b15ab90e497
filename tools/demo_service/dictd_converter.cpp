#include "tools/demo_service/dictd_converter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "src/util/collator.h"
#include "src/util/inflate.h"
#include "src/util/util.h"

namespace vx7::tools {
namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t decodeNumber(std::string_view text)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.empty()) throw std::runtime_error("empty number in the dictd index");
    uint64_t value = 0;
    for (char c : text) {
        const auto digit = alphabet.find(c);
        if (digit == std::string_view::npos || value > (UINT64_MAX >> 6)) {
            throw std::runtime_error("bad number in the dictd index: " + std::string(text));
        }
        value = value * 64 + digit;
    }
    return value;
}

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

} // namespace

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
    if (data.extension() == ".dz") {
        const auto bytes = util::gunzip(reinterpret_cast<const uint8_t*>(articles.data()),
                                        static_cast<uint32_t>(articles.size()));
        articles.assign(bytes.begin(), bytes.end());
    }
    std::vector<DictdEntry> entries;
    for (const auto& line : lines(readFile(index))) {
        if (line.empty() || line.starts_with("00database") || line.starts_with("00-database")) continue;
        const auto first = line.find('\t');
        const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) throw std::runtime_error("bad dictd index line: " + line);
        const auto offset = decodeNumber(std::string_view(line).substr(first + 1, second - first - 1));
        const auto length = decodeNumber(std::string_view(line).substr(second + 1));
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

std::string DictdConverter::articleHtml(const DictdEntry& entry)
{
    auto textLines = lines(entry.text);
    while (!textLines.empty() && textLines.back().empty()) textLines.pop_back();
    std::string html = "<h3 class=\"headword\">" + escapeHtml(entry.headword) + "</h3>";
    // The first line repeats the headword with its pronunciation and word class.
    if (!textLines.empty() && textLines.front() != entry.headword && textLines.front().starts_with(entry.headword)) {
        html += "<p class=\"grammar\">" + escapeHtml(textLines.front().substr(entry.headword.size())) + "</p>";
    }
    html += "<ul class=\"senses\">";
    for (std::size_t i = 1; i < textLines.size(); ++i) {
        if (!textLines[i].empty()) html += "<li>" + escapeHtml(textLines[i]) + "</li>";
    }
    return html + "</ul>";
}

DictionaryDescription DictdConverter::describe(const std::vector<DictdEntry>& entries, const DictdSource& source)
{
    DictionaryDescription description;
    description.id = source.dictId;
    description.publisher = source.publisher;
    description.title = source.title;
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
        const auto [found, added] = byHeadword.try_emplace(entry.headword, description.entries.size());
        if (added) {
            std::vector<SearchForm> forms;
            for (auto& term : searchTerms(collator.toLower(entry.headword))) forms.push_back({key, std::move(term)});
            description.entries.push_back({.id = static_cast<int64_t>(description.entries.size() + 1),
                                           .headword = entry.headword,
                                           .html = articleHtml(entry),
                                           .forms = std::move(forms)});
            headwords.push_back(entry.headword);
        } else {
            description.entries[found->second].html += articleHtml(entry);
        }
    }
    description.words = rankedWords(headwords, key);
    return description;
}

} // namespace vx7::tools
