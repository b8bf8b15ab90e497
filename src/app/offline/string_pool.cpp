#include "src/app/offline/string_pool.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace vx7::app::offline {

StringPool::Chunk& StringPool::roomFor(std::size_t units)
{
    // A word that would fill the last chunk to its very end starts a new one.
    if (chunks.empty() || units + 1 >= chunkCapacity - chunks.back().size) {
        if (chunks.size() == maxChunks) {
            throw std::length_error("Dictionary cache is full");
        }
        // Written before read: never cleared first.
        chunks.push_back({std::unique_ptr<char16_t[]>(new char16_t[chunkCapacity]), 0});
    }
    return chunks.back();
}

StringRef StringPool::add(std::u16string_view word)
{
    char16_t* room = prepare(word.size());
    std::copy(word.begin(), word.end(), room);
    return commit(word.size());
}

char16_t* StringPool::prepare(std::size_t most)
{
    if (most > maxWordLength) {
        throw std::length_error("Word too long for the dictionary cache");
    }
    Chunk& chunk = roomFor(most);
    return chunk.units.get() + chunk.size + 1;
}

StringRef StringPool::commit(std::size_t units)
{
    Chunk& chunk = chunks.back();
    const StringRef ref{static_cast<uint16_t>(chunks.size() - 1), static_cast<uint16_t>(chunk.size)};
    chunk.units[chunk.size] = static_cast<char16_t>(units);
    chunk.size += units + 1;
    return ref;
}

uint16_t StringPool::append(StringPool&& later)
{
    if (chunks.size() + later.chunks.size() > maxChunks) {
        throw std::length_error("Dictionary cache is full");
    }
    const auto shift = static_cast<uint16_t>(chunks.size());
    chunks.insert(chunks.end(), std::make_move_iterator(later.chunks.begin()),
                  std::make_move_iterator(later.chunks.end()));
    later.chunks.clear();
    return shift;
}

} // namespace vx7::app::offline
