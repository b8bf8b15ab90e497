/*
 * Reads one dictionary file through SQL statements. open runs the table check, then loads
 * metadata, dictionary information and methods, filling the fields that every later call reads.
 * Method ids from the caller become the file's method keys through maps built while loading
 * methods, and search turns keys back into ids. Articles are built by inflating entry blobs
 * between the metadata's HTML parts, while completion and suggestions go to the DictionaryCache,
 * which shares the same connection. Texts the user sees pass through UTF-8 repair; ids and keys
 * used for lookups stay as read.
 */
#include "src/app/offline/dictionary_database.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/app/offline/dictionary_statements.h"
#include "src/util/control_characters/control_characters.h"
#include "src/util/hidden_from_log.h"
#include "src/util/inflate.h"

namespace vx7::app::offline {

namespace {

using util::sqlite::column;
using util::sqlite::Row;
using util::sqlite::Rows;

// A text of the file that the program shows, lists and stores: the file came from the service, so
// a part that is not UTF-8 is replaced as it is read, and never keeps the page's list or a stored
// file from being written.
std::string shownText(std::string_view text)
{
    return util::replaceIllFormedUtf8(text);
}

constexpr int rawDeflate = -15;
// What the inflated entries of one article may come to: far above any real article.
constexpr std::size_t articleLimit = std::size_t{64} << 20;

// Used in place of rows.front() on a result that may be empty, so an empty dictionary table fails
// loading with std::out_of_range instead of reading an empty vector.
const Row& firstRow(const Rows& rows)
{
    if (rows.empty()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return rows.front();
}

} // namespace

// db is declared before cache, so it is built first and the cache receives the live connection
// that both then share.
DictionaryDatabase::DictionaryDatabase(const TerminationFlag& app, const std::filesystem::path& path, int revision)
    : db(std::make_shared<util::sqlite::Database>(path)), cache(std::make_shared<DictionaryCache>(app, db)),
      collator("da"), revision_(revision)
{
}

lazy<void> DictionaryDatabase::open()
{
    // The table check comes first so that no later query reads an object that is not a table; a
    // throw at any step ends open with the later steps undone.
    co_await checkTables();
    co_await loadMetadata();
    co_await loadInfo();
    co_await loadMethods();
}

lazy<void> DictionaryDatabase::checkTables()
{
    const Rows rows = co_await db->query(statements::checkTables);
    // Only objects with one of the listed names come back; a table that is absent is not caught
    // here but by the query that reads it.
    for (const auto& row : rows) {
        const auto& name = column<std::string>(row, 0);
        const auto& type = column<std::string>(row, 1);
        if (type != "table") {
            // The file's texts: it came from the service.
            throw std::runtime_error(fmt::format("Dictionary file object {} is not a table (type {})",
                                                 util::loggableOutsideText(name), util::loggableOutsideText(type)));
        }
    }
}

lazy<void> DictionaryDatabase::loadMetadata()
{
    const Rows rows = co_await db->query(statements::metadata);
    for (const auto& row : rows) {
        const auto& key = column<std::string>(row, 0);
        const auto& value = column<std::string>(row, 1);
        // Unknown names are ignored, and a name given twice keeps the later row's value, since
        // rows come in rowid order.
        if (key == "engine") {
            engine = value;
        } else if (key == "compression") {
            compression = value;
        } else if (key == "html_version") {
            htmlVersion = value;
            // The value is stored before the check, but the throw ends open, so no article is
            // built from the parts of another version.
            if (value != "7") {
                throw std::runtime_error("html version is " + util::loggableOutsideText(value));
            }
        } else if (key == "html_prefix") {
            htmlPrefix = value;
        } else if (key == "html_middle") {
            htmlMiddle = value;
        } else if (key == "html_suffix") {
            htmlSuffix = value;
        }
    }
}

lazy<void> DictionaryDatabase::loadInfo()
{
    {
        // The inner scope ends the first result before the second query reuses the names rows and
        // row.
        const Rows rows = co_await db->query(statements::dictionary);
        const Row& row = firstRow(rows);
        const auto& id = column<std::string>(row, 0);
        const auto& publisher = column<std::string>(row, 1);
        // The id is kept byte for byte: checkDictionary compares it with the id the download asked
        // for.
        id_ = id;
        publisher_ = shownText(publisher);
    }
    const Rows rows = co_await db->query(statements::title);
    const Row& row = firstRow(rows);
    const auto& title = column<std::string>(row, 0);
    const auto& subtitleText = column<std::string>(row, 1);
    const auto& copyrightText = column<std::string>(row, 2);
    const auto& editionText = column<std::string>(row, 3);
    title_ = shownText(title);
    subtitle = shownText(subtitleText);
    copyright = shownText(copyrightText);
    edition = shownText(editionText);
}

lazy<void> DictionaryDatabase::loadMethods()
{
    const Rows rows = co_await db->query(statements::methods);
    for (const auto& row : rows) {
        // Checked column by column, so the first missing or mistyped column decides the error.
        const auto& key = column<std::string>(row, 0);
        const auto& id = column<std::string>(row, 1);
        const auto& sourceLanguage = column<std::string>(row, 2);
        const auto& targetLanguage = column<std::string>(row, 3);
        const auto& kind = column<std::string>(row, 4);
        const auto flag = column<int64_t>(row, 5);
        const auto& title = column<std::string>(row, 6);
        const auto& description = column<std::string>(row, 7);
        // The key stays as the file has it: it is what the file's own rows are found by.
        auto shownId = shownText(id);
        methods_.push_back(std::make_shared<DatabaseMethod>(key, shownId, shownText(sourceLanguage),
                                                            shownText(targetLanguage), shownText(kind),
                                                            shownText(title), shownText(description), flag == 1));
        // A repeated method id keeps only the later key here while methods_ lists both; a repeated
        // key likewise keeps the later id below.
        methodKeys[shownId] = key;
        methodIdsByKey[key] = shownId;
    }
}

void DictionaryDatabase::markForDeletion()
{
    db->setDeleteOnClose();
}

lazy<std::vector<uint8_t>> DictionaryDatabase::fetchEntries(std::vector<int64_t> ids)
{
    // Ids are integers, so joining them gives a JSON array for json_each; with no ids no rows come
    // back and the article is only the prefix and the suffix.
    const Rows rows = co_await db->query(fmt::format(statements::entries, fmt::join(ids, ", ")));
    std::string article = htmlPrefix;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            article += htmlMiddle;
        }
        const auto& blob = column<std::vector<uint8_t>>(rows[i], 0);
        // An entry that would make the article larger than any article is damaged.
        const auto html = util::inflate(blob.data(), static_cast<uint32_t>(blob.size()), rawDeflate,
                                        articleLimit - std::min(articleLimit, article.size()));
        article.append(html.begin(), html.end());
    }
    article += htmlSuffix;
    co_return std::vector<uint8_t>(article.begin(), article.end());
}

std::vector<std::string> DictionaryDatabase::methodKeysOf(const std::vector<std::string>& methodIds)
{
    std::vector<std::string> keys;
    keys.reserve(methodIds.size());
    for (const auto& methodId : methodIds) {
        // operator[] gives an empty key for an id that no method has, and adds that id to the map.
        keys.push_back(methodKeys[methodId]);
    }
    return keys;
}

lazy<std::map<std::string, std::vector<int64_t>>> DictionaryDatabase::search(const std::string& query,
                                                                             const std::vector<std::string>& methodIds)
{
    std::vector<std::string> quotedKeys;
    for (const auto& key : methodKeysOf(methodIds)) {
        quotedKeys.push_back(util::sqlite::quote(key));
    }
    // The whole statement is built before the first suspension, so the referenced arguments are
    // not touched once the query runs; the query is lower-cased by the collator made for "da".
    const std::string sql = fmt::format(statements::search, util::sqlite::quote(collator.toLower(query)),
                                        fmt::join(quotedKeys, ", "));
    const Rows rows = co_await db->query(sql);
    std::map<std::string, std::vector<int64_t>> result;
    for (const auto& row : rows) {
        const auto entryId = column<int64_t>(row, 0);
        const auto& key = column<std::string>(row, 1);
        // Rows arrive ordered by key, ordinal and entry id, so each method's id list keeps that
        // order.
        result[methodIdsByKey[key]].push_back(entryId);
    }
    co_return result;
}

lazy<std::vector<std::string>> DictionaryDatabase::loadAssets()
{
    // The first successful load is kept, an empty list included; a failed query caches nothing, so
    // the next call queries again.
    if (assetNames) {
        co_return *assetNames;
    }
    const Rows rows = co_await db->query(statements::assetNames);
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) {
        names.push_back(column<std::string>(row, 0));
    }
    assetNames = names;
    co_return names;
}

lazy<std::vector<uint8_t>> DictionaryDatabase::fetchAsset(std::string_view name)
{
    // The name is escaped, not quoted, because the statement supplies the quotes; only the first
    // row by rowid is returned.
    const std::string sql = fmt::format(statements::asset, util::sqlite::escape(name));
    const Rows rows = co_await db->query(sql);
    if (rows.empty()) {
        co_return std::vector<uint8_t>{};
    }
    co_return column<std::vector<uint8_t>>(rows.front(), 0);
}

lazy<std::vector<std::string>> DictionaryDatabase::getSuggestions(std::string methodId, std::string word)
{
    const std::string key = lookUp(methodKeys, methodId);
    co_return co_await DictionaryCache::findWordsWithinLevenshteinDistance(cache, std::move(word), key);
}

lazy<std::set<WordEntry>> DictionaryDatabase::wordSuggestions(std::string prefix, std::vector<std::string> methodIds,
                                                               std::size_t limit)
{
    // The keys are worked out on the calling thread before any suspension, so the ids are not
    // needed once the cache search runs.
    auto keys = methodKeysOf(methodIds);
    co_return co_await DictionaryCache::findWordsWithPrefix(cache, std::move(prefix), std::move(keys), limit);
}

} // namespace vx7::app::offline
