/*
 * Loads every dictionary file of a folder into reference word indexes and merges their completions
 * for a query. The constructor opens each ".dat" file and loads its word index. It also reads the
 * file's method table into an id-to-key map. of turns the asked method ids into each file's keys
 * and gathers each index's candidates into one ordered set. It then walks that set from its
 * greatest completion down to build the list.
 */
#include "bench/support/expected_completions.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <variant>

namespace vx7::bench {

ExpectedCompletions::ExpectedCompletions(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() == ".dat") {
            files.push_back(file.path());
        }
    }
    // directory_iterator gives no set order, so sorting fixes the order of the dictionaries from
    // run to run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        util::sqlite::Database database(file);
        std::map<std::string, std::string> keys;
        for (const auto& row : database.execute("SELECT method_id, method_key FROM method")) {
            // std::get throws when a column does not hold text.
            keys[std::get<std::string>(row.at(0))] = std::get<std::string>(row.at(1));
        }
        dictionaries.push_back({tools::ReferenceWordIndex::load(database), std::move(keys)});
    }
    // A folder with no ".dat" file throws rather than giving empty lists for every query.
    if (dictionaries.empty()) {
        throw std::runtime_error("no dictionary file in " + folder.string());
    }
}

std::vector<std::string> ExpectedCompletions::of(const std::string& query, const std::vector<std::string>& methodIds) const
{
    std::set<tools::ReferenceWordIndex::Completion> all;
    for (const auto& dictionary : dictionaries) {
        std::vector<std::string> keys;
        for (const auto& id : methodIds) {
            if (const auto key = dictionary.keys.find(id); key != dictionary.keys.end()) {
                keys.push_back(key->second);
            }
        }
        // A dictionary that has none of the asked methods adds nothing.
        if (!keys.empty()) {
            // Completions equal under the set's ordering are kept once.
            all.merge(dictionary.index.findWordsWithPrefix(query, keys, listLength));
        }
    }
    std::vector<std::string> words;
    std::size_t taken = 0;
    // taken counts every completion looked at, repeats of a listed word included, so at most ten
    // completions are read.
    for (auto completion = all.rbegin(); completion != all.rend() && taken < listLength; ++completion, ++taken) {
        // A word that comes from several dictionaries is kept only at its first, greatest place.
        if (std::find(words.begin(), words.end(), completion->word) == words.end()) {
            words.push_back(completion->word);
        }
    }
    return words;
}

} // namespace vx7::bench
