/*
 * Stores words as one length unit followed by their units, in chunks of 65536 units carved from
 * blocks of raw memory. roomFor hands out the last chunk or a new one taken from the latest
 * block's spare chunks, adding a block when none are left; prepare and commit write a word there,
 * and add joins the two. A StringRef is the chunk number and the offset of the length unit. append
 * moves another pool's chunks and blocks after this one's, so its words keep their offsets under
 * shifted chunk numbers.
 */
#include "src/app/offline/string_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "src/util/huge_pages.h"

namespace vx7::app::offline {

void StringPool::Free::operator()(char16_t* block) const
{
    // Blocks come from malloc or aligned_alloc, both released with free.
    std::free(block);
}

StringPool::StringPool(StringPool&& other) noexcept
{
    *this = std::move(other);
}

StringPool& StringPool::operator=(StringPool&& other) noexcept
{
    // Each field is taken and the other's reset, leaving the moved-from pool empty; this pool's
    // previous blocks are freed as blocks is assigned.
    chunks = std::exchange(other.chunks, {});
    blocks = std::exchange(other.blocks, {});
    spare = std::exchange(other.spare, nullptr);
    spareChunks = std::exchange(other.spareChunks, 0);
    reserved = std::exchange(other.reserved, false);
    return *this;
}

void StringPool::addBlock(std::size_t chunkCount)
{
    // For 16 chunks: 16 × 65536 × 2 = 2097152 bytes.
    const std::size_t bytes = chunkCount * chunkCapacity * sizeof(char16_t);
    // Written before read: never cleared first. A block of whole huge pages is aligned to them.
    void* room = bytes % util::hugePageSize == 0 ? std::aligned_alloc(util::hugePageSize, bytes) : std::malloc(bytes);
    if (!room) {
        throw std::bad_alloc();
    }
    blocks.emplace_back(static_cast<char16_t*>(room));
    util::adviseHugePages(room, bytes);
    // The new block replaces any spare chunks left in the previous one, which stay unused.
    spare = static_cast<char16_t*>(room);
    spareChunks = chunkCount;
}

void StringPool::reserve(std::size_t units)
{
    // Rounded up: 65537 units need two chunks. Enough spare chunks already meet the reservation.
    const std::size_t chunkCount = (units + chunkCapacity - 1) / chunkCapacity;
    if (chunkCount > spareChunks) {
        addBlock(chunkCount);
    }
    // From here on, each block added holds a single chunk.
    reserved = true;
}

std::size_t StringPool::unitCount() const
{
    std::size_t units = 0;
    for (const auto& chunk : chunks) {
        units += chunk.size;
    }
    return units;
}

StringPool::Chunk& StringPool::roomFor(std::size_t units)
{
    // A word that would fill the last chunk to its very end starts a new one.
    if (chunks.empty() || units + 1 >= chunkCapacity - chunks.back().size) {
        // Chunk numbers must fit the 16-bit StringRef.
        if (chunks.size() == maxChunks) {
            throw std::length_error("Dictionary cache is full");
        }
        if (spareChunks == 0) {
            // Past a reservation, only what is needed.
            addBlock(reserved ? 1 : std::clamp<std::size_t>(chunks.size(), 1, mostChunksPerBlock));
        }
        chunks.push_back({spare, 0});
        spare += chunkCapacity;
        --spareChunks;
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
    // The word's units go after the length unit, which commit writes at the chunk's current size.
    return chunk.units + chunk.size + 1;
}

StringRef StringPool::commit(std::size_t units)
{
    Chunk& chunk = chunks.back();
    // The reference takes the length unit's offset before size moves past the word.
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
    // The later chunks keep their offsets, so only their chunk numbers rise by shift.
    chunks.insert(chunks.end(), later.chunks.begin(), later.chunks.end());
    blocks.insert(blocks.end(), std::make_move_iterator(later.blocks.begin()),
                  std::make_move_iterator(later.blocks.end()));
    // The later pool is left empty but keeps its reserved flag.
    later.chunks.clear();
    later.blocks.clear();
    later.spare = nullptr;
    later.spareChunks = 0;
    return shift;
}

} // namespace vx7::app::offline
