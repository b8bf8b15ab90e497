#pragma once

// The statements against a dictionary file (docs/dictionary-format.md describes the tables).
// "{}" placeholders are filled with fmt before a statement runs; text values arrive already
// quoted or escaped by SQLite's own functions.

namespace vx7::app::offline::statements {

// The names that must be tables: a file from outside must not put a view (or anything else
// that runs code) behind them.
inline constexpr const char* checkTables =
    "SELECT name, type FROM sqlite_schema WHERE lower(name) IN "
    "('metadata', 'dictionary', 'method', 'entry', 'search_term', 'word', 'asset')";

inline constexpr const char* metadata = "SELECT name, value FROM metadata ORDER BY rowid";

inline constexpr const char* dictionary = "SELECT dict_id, publisher FROM dictionary ORDER BY rowid LIMIT 1";

inline constexpr const char* title =
    "SELECT title, subtitle, copyright, edition FROM dictionary ORDER BY rowid LIMIT 1";

inline constexpr const char* methods =
    "SELECT method_key, method_id, source_language, target_language, kind, is_default, title, description "
    "FROM method ORDER BY rowid";

// {}: entry ids joined with ", ". The entries come in the order of the ids.
inline constexpr const char* entries =
    "SELECT entry.html FROM json_each('[{}]') AS ids JOIN entry ON entry.entry_id = ids.value "
    "ORDER BY ids.key";

// {}: the quoted lower-cased query; {}: the quoted method keys joined with ", ".
inline constexpr const char* search =
    "SELECT entry_id, method_key FROM search_term WHERE term = {} AND method_key IN ({}) "
    "ORDER BY method_key, ordinal, entry_id";

inline constexpr const char* words = "SELECT word, weight, method_key FROM word";

inline constexpr const char* assetNames = "SELECT name FROM asset ORDER BY rowid";

// {}: the escaped asset name, inside the statement's quotes.
inline constexpr const char* asset = "SELECT data FROM asset WHERE name = '{}' ORDER BY rowid";

} // namespace vx7::app::offline::statements
