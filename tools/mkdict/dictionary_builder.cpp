/*
 * Turns a DictionaryDescription, made in code or parsed from JSON, into an SQLite dictionary file.
 * descriptionFromJson fills the description and reads any HTML, word-list and asset files it
 * names, relative to a base folder. writeDictionary then opens a Writer on a temporary file,
 * creates the schema and fills each table through prepared Insert statements inside one
 * transaction. It runs the tamper statements, commits and renames the file into place. Article
 * HTML is stored raw-deflated, and search forms are stored lower-cased by a Danish collator.
 */
#include "tools/mkdict/dictionary_builder.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>
#include <zlib.h>

#include "src/util/collator.h"

namespace vx7::tools {

namespace {

namespace fs = std::filesystem;

// The search_term index leads with term and method key and then ordinal, so the rows for one term
// under one method sit in the index in ordinal order.
constexpr const char* schema = R"sql(
CREATE TABLE metadata (name TEXT, value TEXT);
CREATE TABLE dictionary (dict_id TEXT, publisher TEXT, title TEXT, subtitle TEXT, copyright TEXT, edition TEXT);
CREATE TABLE method (method_key TEXT, method_id TEXT, source_language TEXT, target_language TEXT, kind TEXT,
                     is_default INTEGER, title TEXT, description TEXT);
CREATE TABLE entry (entry_id INTEGER PRIMARY KEY, headword TEXT, html BLOB);
CREATE TABLE search_term (term TEXT, method_key TEXT, entry_id INTEGER, ordinal INTEGER);
CREATE INDEX search_term_lookup ON search_term (term, method_key, ordinal, entry_id);
CREATE TABLE word (word TEXT, weight INTEGER, method_key TEXT);
CREATE TABLE asset (name TEXT, data BLOB);
CREATE INDEX asset_name ON asset (name);
)sql";

// A writable connection to the file being made.
class Writer {
public:
    // sqlite3_open_v2 can hand back a connection even when it fails, and that connection must
    // still be closed; a null db means no connection could be allocated at all.
    explicit Writer(const fs::path& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error(fmt::format("Cannot create {}: {}", path.string(), message));
        }
    }
    ~Writer() { sqlite3_close(db); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void execute(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            throw std::runtime_error(fmt::format("{}: {}", message, sql));
        }
    }

    // Runs one prepared insert per call of bind; values are bound by position.
    class Insert {
    public:
        // Throws on SQL that does not prepare; the destructor does not run then, and a failed
        // prepare leaves statement null.
        Insert(Writer& writer, const char* sql) : writer(writer)
        {
            if (sqlite3_prepare_v2(writer.db, sql, -1, &statement, nullptr) != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(writer.db));
            }
        }
        ~Insert() { sqlite3_finalize(statement); }
        Insert(const Insert&) = delete;
        Insert& operator=(const Insert&) = delete;

        // The fold expression binds the values left to right to parameters 1, 2, 3 and so on; each
        // value's type must match a bind overload (string, int64_t or byte vector). The reset lets
        // the same insert run again with new values.
        template <typename... Values>
        void run(const Values&... values)
        {
            int index = 0;
            (bind(++index, values), ...);
            if (sqlite3_step(statement) != SQLITE_DONE) {
                throw std::runtime_error(sqlite3_errmsg(writer.db));
            }
            sqlite3_reset(statement);
        }

    private:
        void bind(int index, const std::string& text)
        {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive
            // the call.
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        void bind(int index, int64_t number) { sqlite3_bind_int64(statement, index, number); }
        void bind(int index, const std::vector<uint8_t>& blob)
        {
            // A null pointer would bind NULL, not an empty blob.
            if (blob.empty()) {
                sqlite3_bind_zeroblob(statement, index, 0);
            } else {
                sqlite3_bind_blob(statement, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
            }
        }

        Writer& writer;
        sqlite3_stmt* statement = nullptr;
    };

private:
    sqlite3* db = nullptr;
};

// Tables are filled in schema order inside the caller's transaction; each Insert sits in its own
// block, so its statement is finalized when the block ends.
void writeContent(Writer& writer, const DictionaryDescription& description)
{
    writer.execute(schema);
    {
        Writer::Insert insert(writer, "INSERT INTO metadata (name, value) VALUES (?, ?)");
        for (const auto& [name, value] : description.metadata) {
            insert.run(name, value);
        }
    }
    // This Insert is a temporary: it is prepared, run once and finalized at the end of the
    // statement.
    Writer::Insert(writer, "INSERT INTO dictionary VALUES (?, ?, ?, ?, ?, ?)")
        .run(description.id, description.publisher, description.title, description.subtitle, description.copyright,
             description.edition);
    {
        Writer::Insert insert(writer, "INSERT INTO method VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& m : description.methods) {
            insert.run(m.key, m.id, m.sourceLanguage, m.targetLanguage, m.kind, m.isDefault, m.title, m.description);
        }
    }
    {
        // Search forms are lower-cased by the Danish collator before they are stored; the headword
        // is stored as given.
        const util::Collator collator("da");
        Writer::Insert entry(writer, "INSERT INTO entry VALUES (?, ?, ?)");
        Writer::Insert term(writer, "INSERT INTO search_term VALUES (?, ?, ?, ?)");
        // The ordinal counts entries in description order, not rows, so all forms of one entry
        // share it. With entries A (forms x, y) and B (form x), term x gets A at ordinal 0 and B
        // at ordinal 1.
        int64_t ordinal = 0;
        for (const auto& e : description.entries) {
            // The HTML always goes through deflateRaw, so even an empty article is stored as a few
            // bytes of compressed data, not as an empty blob.
            entry.run(e.id, e.headword, deflateRaw(e.html));
            for (const auto& form : e.forms) {
                term.run(collator.toLower(form.text), form.methodKey, e.id, ordinal);
            }
            ++ordinal;
        }
    }
    {
        Writer::Insert insert(writer, "INSERT INTO word VALUES (?, ?, ?)");
        for (const auto& w : description.words) {
            insert.run(w.word, w.weight, w.methodKey);
        }
    }
    {
        Writer::Insert insert(writer, "INSERT INTO asset VALUES (?, ?)");
        for (const auto& a : description.assets) {
            insert.run(a.name, a.data);
        }
    }
    // Tamper statements run after all the content and before COMMIT, so they can alter or drop
    // anything written above.
    for (const auto& statement : description.tamper) {
        writer.execute(statement);
    }
}

std::vector<uint8_t> readBinaryFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("Cannot read {}", path.string()));
    }
    // Reads the whole file as bytes, unchanged; an empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing key gives the fallback; a key that is present but not a string makes get throw.
std::string stringOr(const nlohmann::json& json, const char* key, std::string fallback = {})
{
    return json.contains(key) ? json.at(key).get<std::string>() : std::move(fallback);
}

} // namespace

Metadata standardMetadata()
{
    return {{"engine", "default"}, {"compression", "deflate"}, {"html_version", "7"},
            {"html_prefix", ""},   {"html_middle", ""},        {"html_suffix", ""}};
}

// Window bits of -15 select raw deflate, with no zlib header or checksum, at level 9. deflateBound
// leaves room for all the output, so the single Z_FINISH call must reach Z_STREAM_END and anything
// else is an error. deflateEnd runs before that check, so the stream is freed on both paths.
std::vector<uint8_t> deflateRaw(std::string_view data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<uint8_t> output(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return output;
}

void writeDictionary(const DictionaryDescription& description, const fs::path& path)
{
    // For example, out.dat is written as out.dat.part; a leftover from an earlier failed run is
    // removed first.
    const fs::path temporary = fs::path(path).concat(".part");
    fs::remove(temporary);
    try {
        {
            Writer writer(temporary);
            // With no journal and no syncing, the writes go straight into the temporary file; a
            // run that stops midway never gets the final name, because only the rename gives it.
            writer.execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
            writeContent(writer, description);
            writer.execute("COMMIT");
        }
        // The inner block has already destroyed the Writer, so the database is closed before the
        // rename.
        fs::rename(temporary, path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

DictionaryDescription descriptionFromJson(const nlohmann::json& json, const fs::path& baseDirectory)
{
    DictionaryDescription d;
    // id is the only required top-level field, and at throws when it is missing; the other texts
    // default to empty.
    d.id = json.at("id").get<std::string>();
    d.publisher = stringOr(json, "publisher");
    d.title = stringOr(json, "title");
    d.subtitle = stringOr(json, "subtitle");
    d.copyright = stringOr(json, "copyright");
    d.edition = stringOr(json, "edition");
    // The object iterated must outlive the loop: items() only refers to it.
    const auto metadata = json.value("metadata", nlohmann::json::object());
    for (const auto& [name, value] : metadata.items()) {
        // A name already among the standard rows gets its value replaced in place, and new names
        // are appended after them. For example, "html_version" in the JSON overrides "7" and keeps
        // its position.
        auto found = std::find_if(d.metadata.begin(), d.metadata.end(), [&](const auto& row) { return row.first == name; });
        if (found != d.metadata.end()) {
            found->second = value.get<std::string>();
        } else {
            d.metadata.emplace_back(name, value.get<std::string>());
        }
    }
    for (const auto& m : json.value("methods", nlohmann::json::array())) {
        d.methods.push_back({m.at("key").get<std::string>(), m.at("id").get<std::string>(), stringOr(m, "title"),
                             stringOr(m, "sourceLanguage"), stringOr(m, "targetLanguage"), stringOr(m, "kind"),
                             stringOr(m, "description"), m.value("isDefault", int64_t{0})});
    }
    for (const auto& e : json.value("entries", nlohmann::json::array())) {
        // htmlFile, when present, replaces the html text with the file's bytes.
        EntryDescription entry{e.at("id").get<int64_t>(), stringOr(e, "headword"), stringOr(e, "html"), {}};
        if (e.contains("htmlFile")) {
            const auto bytes = readBinaryFile(baseDirectory / e.at("htmlFile").get<std::string>());
            entry.html.assign(bytes.begin(), bytes.end());
        }
        const auto formsByMethod = e.value("forms", nlohmann::json::object());
        // forms maps each method key to an array of strings, and each string becomes one form; it
        // is kept unchanged here and lower-cased only when written.
        for (const auto& [methodKey, forms] : formsByMethod.items()) {
            for (const auto& form : forms) {
                entry.forms.push_back({methodKey, form.get<std::string>()});
            }
        }
        d.entries.push_back(std::move(entry));
    }
    for (const auto& w : json.value("words", nlohmann::json::array())) {
        // weight defaults to 1; word and method are required.
        d.words.push_back({w.at("word").get<std::string>(), w.value("weight", int64_t{1}), w.at("method").get<std::string>()});
    }
    // Each word list's file is read, optionally replaced by count synthetic words made from it,
    // and every word is weighed by weightOf rather than by its position.
    for (const auto& list : json.value("wordLists", nlohmann::json::array())) {
        auto words = readWordList(baseDirectory / list.at("file").get<std::string>());
        if (list.contains("count")) {
            words = syntheticWords(words, list.at("count").get<std::size_t>());
        }
        auto weighted = weightedWords(words, list.at("method").get<std::string>());
        d.words.insert(d.words.end(), weighted.begin(), weighted.end());
    }
    for (const auto& a : json.value("assets", nlohmann::json::array())) {
        AssetDescription asset{a.at("name").get<std::string>(), {}};
        // file wins over text; with neither, at("text") throws.
        if (a.contains("file")) {
            asset.data = readBinaryFile(baseDirectory / a.at("file").get<std::string>());
        } else {
            const auto text = a.at("text").get<std::string>();
            asset.data.assign(text.begin(), text.end());
        }
        d.assets.push_back(std::move(asset));
    }
    return d;
}

} // namespace vx7::tools
