#pragma once

#include <filesystem>
#include <string_view>

namespace vx7::app::offline {

// Pure path computations below the data directory; nothing is created or checked on disk.

// "offline" / "dictionaries" in the data directory.
std::filesystem::path offlineDictionariesDirectory();
// The folder of one dictionary. Throws std::invalid_argument for an id that is not a plain
// folder name, so that no id can reach outside the dictionaries folder.
std::filesystem::path dictionaryDirectory(std::string_view dictionaryId);
// The file of one revision: "{revision}.dat" in the dictionary's folder.
std::filesystem::path dictionaryFilePath(std::string_view dictionaryId, int revision);

// Not empty, at most 255 bytes, no separator, no "." and no control character. The start-up
// scan takes a folder's name without its extension as the id, so an id with "." would not be
// found again.
bool isPlainDictionaryId(std::string_view dictionaryId);

} // namespace vx7::app::offline
