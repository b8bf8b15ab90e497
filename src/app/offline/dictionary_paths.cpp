/*
 * Computes the dictionary folders and revision files below the platform's data directory, and
 * refuses any id that could name another place.
 */
#include "src/app/offline/dictionary_paths.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::offline {

namespace {

constexpr std::size_t maxNameLength = 255;

bool isForbidden(char c)
{
    // The cast keeps UTF-8 bytes such as 0xC3, which are negative as a signed char, from counting
    // as control characters; only bytes under 0x20 and 0x7F do.
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '.' || byte < 0x20 || byte == 0x7F;
}

} // namespace

std::filesystem::path offlineDictionariesDirectory()
{
    return platform::dataDirectory() / "offline" / "dictionaries";
}

std::filesystem::path dictionaryDirectory(std::string_view dictionaryId)
{
    if (!isPlainDictionaryId(dictionaryId)) {
        throw std::invalid_argument(fmt::format("Invalid dictionary id {}", util::loggableOutsideText(dictionaryId)));
    }
    return offlineDictionariesDirectory() / std::filesystem::path(dictionaryId);
}

std::filesystem::path dictionaryFilePath(std::string_view dictionaryId, int revision)
{
    // Revision 3 of id abc gives abc/3.dat inside the dictionaries folder; the id is checked by
    // dictionaryDirectory.
    return dictionaryDirectory(dictionaryId) / fmt::format("{}.dat", revision);
}

bool isPlainDictionaryId(std::string_view dictionaryId)
{
    return !dictionaryId.empty() && dictionaryId.size() <= maxNameLength &&
           std::none_of(dictionaryId.begin(), dictionaryId.end(), isForbidden);
}

} // namespace vx7::app::offline
