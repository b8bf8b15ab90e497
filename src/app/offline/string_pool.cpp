#include "src/app/offline/string_pool.h"

#include <iterator>
#include <stdexcept>

namespace vx7::app::offline {

StringRef StringPool::add(std::u16string_view word)
{
    const std::size_t units = word.size() + 1;
    if (word.size() > maxWordLength) {
        throw std::length_error("Word too long for the dictionary cache");
    }
    // A word that would fill the last chunk to its very end starts a new one.
    if (chunks.empty() || units >= chunks.back().capacity() - chunks.back().size()) {
        if (chunks.size() == maxChunks) {
            throw std::length_error("Dictionary cache is full");
        }
        chunks.emplace_back().reserve(chunkCapacity);
    }
    auto& chunk = chunks.back();
    const StringRef ref{static_cast<uint16_t>(chunks.size() - 1), static_cast<uint16_t>(chunk.size())};
    chunk.push_back(static_cast<char16_t>(word.size()));
    chunk.insert(chunk.end(), word.begin(), word.end());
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
