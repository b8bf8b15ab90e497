/*
 * Builds the small test dictionary and writes dictionary descriptions to files with
 * tools::writeDictionary, either at the store's installed path for a revision or in a temporary
 * folder whose file is read back as text. It also lists a folder's names for comparison in tests.
 */
#include "tests/app/offline/test_dictionaries.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "src/app/offline/dictionary_paths.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace vx7::testing {

tools::DictionaryDescription smallDictionary(std::string_view id, int revision)
{
    std::string name(id);
    tools::DictionaryDescription d;
    d.id = name;
    d.publisher = "Valmerik";
    d.title = "Ordbog " + name;
    d.metadata.emplace_back("html_prefix", "<html>");
    d.metadata.emplace_back("html_middle", "<hr>");
    d.metadata.emplace_back("html_suffix", "</html>");
    d.methods = {
        {.key = "k1", .id = name + "-1", .title = "One"},
        {.key = "k2", .id = name + "-2", .title = "Two"},
    };
    // Each article names its word, its dictionary and its revision, so a test can tell which
    // revision answered.
    auto article = [&](std::string_view word) { return fmt::format("<p>{} {} rev {}</p>", word, name, revision); };
    // Entry ids start at revision times 100: revision 2 gives 201, 202 and 203.
    int64_t base = revision * 100;
    d.entries = {
        {base + 1, "hus", article("hus"), {{"k1", "hus"}, {"k2", "hus"}}},
        {base + 2, "huse", article("huse"), {{"k1", "hus"}, {"k1", "huse"}}},
        {base + 3, "bil", article("bil"), {{"k2", "bil"}}},
    };
    d.words = {{"hus", 5, "k1"}, {"huse", 3, "k1"}, {"husk", 7, "k1"}, {"bil", 1, "k1"},
               {"hus", 2, "k2"}, {"bil", 4, "k2"}};
    auto bytes = [](std::string text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // Every dictionary has "/assets/shared.css" at the same path, so dictionaries compete for it.
    d.assets = {
        {"/assets/" + name + "/a.png", bytes("png of " + name)},
        {"/assets/shared.css", bytes("css of " + name)},
    };
    return d;
}

std::filesystem::path installDictionary(const tools::DictionaryDescription& description, int revision)
{
    // The same path the store computes, so an installed file is found exactly as a downloaded one
    // would be.
    auto path = app::offline::dictionaryFilePath(description.id, revision);
    std::filesystem::create_directories(path.parent_path());
    tools::writeDictionary(description, path);
    return path;
}

std::string dictionaryBytes(const tools::DictionaryDescription& description)
{
    TempDir dir("vx7-dictionary");
    auto path = dir.path() / "file.dat";
    tools::writeDictionary(description, path);
    return readFileText(path);
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error-code overloads make a missing folder end the loop with no names instead of
    // throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // The sort is by text, so "12.dat" comes before "3.dat".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vx7::testing
