#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkdict/dictionary_builder.h"

// Reads a dictionary in the dictd format (a ".index" of tab-separated headword, base64 offset
// and base64 length, and a ".dict" or gzip-compressed ".dict.dz" of article texts) and turns it
// into an offline dictionary description with one method.
namespace vx7::tools {

struct DictdEntry {
    std::string headword;
    // The article text: the headword line (with pronunciation and word class), then the senses.
    std::string text;
};

struct DictdSource {
    std::string dictId;
    std::string methodId;
    std::string title;
    std::string publisher;
    std::string sourceLanguage;
    std::string targetLanguage;
    // The language that the articles name word classes in: the program's ("da" or "en").
    std::string interfaceLanguage = "en";
};

class DictdConverter {
public:
    // The database's own "00database..." entries are left out. Throws std::runtime_error on a
    // file that cannot be read or an index line that does not fit the data.
    static std::vector<DictdEntry> read(const std::filesystem::path& index, const std::filesystem::path& data);
    static DictionaryDescription describe(const std::vector<DictdEntry>& entries, const DictdSource& source);
    // The article as HTML; every text of the entry is escaped. The source's word-class tags
    // ("<n>") become the interface language's usual abbreviations, each in an <i> that names the
    // word class in full; senses numbered "1.", "2." ... become one ordered list.
    static std::string articleHtml(const DictdEntry& entry, std::string_view interfaceLanguage);
    static std::string escapeHtml(std::string_view text);
    // The lower-cased headword's search terms: itself and its spellings with "aa" for "å" and
    // "å" for "aa".
    static std::vector<std::string> searchTerms(const std::string& lowered);
};

} // namespace vx7::tools
