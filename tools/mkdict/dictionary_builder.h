#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Writes offline dictionary files (docs/dictionary-format.md) from a plain description: for the
// demo data, the benchmarks and the tests, which also use it for broken files.
namespace vx7::tools {

struct MethodDescription {
    std::string key;
    std::string id;
    std::string title;
    std::string sourceLanguage;
    std::string targetLanguage;
    std::string kind;
    std::string description;
    int64_t isDefault = 0;
};

struct SearchForm {
    std::string methodKey;
    // Lower-cased as the reader lower-cases queries before it is stored.
    std::string text;
};

struct EntryDescription {
    int64_t id;
    std::string headword;
    // Stored raw-deflate compressed.
    std::string html;
    std::vector<SearchForm> forms;
};

struct WordDescription {
    std::string word;
    int64_t weight;
    std::string methodKey;
};

struct AssetDescription {
    std::string name;
    std::vector<uint8_t> data;
};

using Metadata = std::vector<std::pair<std::string, std::string>>;

// engine, compression and html_version 7, with empty article framing.
Metadata standardMetadata();

struct DictionaryDescription {
    std::string id;
    std::string publisher;
    std::string title;
    std::string subtitle;
    std::string copyright;
    std::string edition;
    Metadata metadata = standardMetadata();
    std::vector<MethodDescription> methods;
    // Entries rank in this order where they share a search form.
    std::vector<EntryDescription> entries;
    std::vector<WordDescription> words;
    std::vector<AssetDescription> assets;
    // Statements run after the content is written, in the same transaction: how tests make
    // damaged files (NULLs, wrong types, dropped tables, views in place of tables).
    std::vector<std::string> tamper;
};

// Writes the file in one piece: to a temporary name next to it, then renamed into place.
// Throws std::runtime_error on any failure.
void writeDictionary(const DictionaryDescription& description, const std::filesystem::path& path);

// Raw deflate (no header), as entries are stored.
std::vector<uint8_t> deflateRaw(std::string_view data);

// The JSON form of a description (docs/dictionary-format.md); file names in it are relative to
// baseDirectory.
DictionaryDescription descriptionFromJson(const nlohmann::json& json, const std::filesystem::path& baseDirectory);

// Word lists: one word per line, blank lines skipped.
std::vector<std::string> readWordList(const std::filesystem::path& path);
// A weight derived from the word alone: the same word always weighs the same, few words weigh
// much and many weigh little.
int64_t weightOf(std::string_view word);
// The words with their weights, under one method key.
std::vector<WordDescription> weightedWords(const std::vector<std::string>& words, const std::string& methodKey);
// The words weighed for a sensible completion order (a higher weight comes first): shorter words
// first, so that a word comes before its longer neighbours; among words of one length, those that
// begin more of the other words (a stem of many compounds is a common word); then in Danish
// alphabetical order. Every word gets a weight of its own, the first the highest.
std::vector<WordDescription> rankedWords(const std::vector<std::string>& words, const std::string& methodKey);
// count words made from the list: the list itself first, then variants with changed, added or
// dropped letters and common endings, so the lengths and letters stay like the list's.
std::vector<std::string> syntheticWords(const std::vector<std::string>& base, std::size_t count);

} // namespace vx7::tools
