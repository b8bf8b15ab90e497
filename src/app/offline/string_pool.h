#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vx7::app::offline {

// Where a word lies in a StringPool.
struct StringRef {
    uint16_t chunk;
    uint16_t offset;
};

// Words in UTF-16 without one allocation per word: large chunks, each word stored as one unit
// holding its length followed by its units. Only grows.
class StringPool {
public:
    static constexpr std::size_t chunkCapacity = 65536;
    // Longer words do not fit the length unit.
    static constexpr std::size_t maxWordLength = 65534;
    static constexpr std::size_t maxChunks = 65536;

    StringPool() = default;
    // A pool moved from is empty.
    StringPool(StringPool&& other) noexcept;
    StringPool& operator=(StringPool&& other) noexcept;

    // Throws std::length_error for a word longer than maxWordLength or when the chunk numbers
    // are used up.
    StringRef add(std::u16string_view word);
    // Room for a word of at most most units (at most maxWordLength) after the last one, written
    // in place and then added with commit, before anything else is added. Throws as add does.
    char16_t* prepare(std::size_t most);
    // Adds the word of that many units written where prepare said.
    StringRef commit(std::size_t units);
    // Takes over the words of a later pool, after its own: a word of the later one is then found
    // with its chunk raised by the number returned. Throws std::length_error when the chunk
    // numbers are used up.
    uint16_t append(StringPool&& later);
    // Room in one block for words of that many units in all, their lengths included, when it is
    // known before they are added (fewer page faults than chunk by chunk); words past it go to
    // chunks of their own.
    void reserve(std::size_t units);
    // The units in use, the words' lengths included.
    std::size_t unitCount() const;
    std::u16string_view get(StringRef ref) const
    {
        const char16_t* unit = chunks[ref.chunk].units + ref.offset;
        return {unit + 1, static_cast<std::size_t>(*unit)};
    }
    // Where the word lies, without reading it: for a prefetch.
    const char16_t* place(StringRef ref) const { return chunks[ref.chunk].units + ref.offset; }
    std::size_t chunkCount() const { return chunks.size(); }
    std::size_t lastChunkSize() const { return chunks.empty() ? 0 : chunks.back().size; }

private:
    struct Chunk {
        char16_t* units;
        std::size_t size;
    };
    struct Free {
        void operator()(char16_t* block) const;
    };
    using Block = std::unique_ptr<char16_t[], Free>;
    // A pool that grows without a reservation takes blocks of more chunks as it grows, up to this
    // many (a huge page).
    static constexpr std::size_t mostChunksPerBlock = 16;

    // The last chunk, with room for a word of that many units and its length.
    Chunk& roomFor(std::size_t units);
    // Makes a block of that many chunks the one new chunks are taken from.
    void addBlock(std::size_t chunkCount);

    std::vector<Chunk> chunks;
    std::vector<Block> blocks;
    // The chunks of the last block not yet in use.
    char16_t* spare = nullptr;
    std::size_t spareChunks = 0;
    bool reserved = false;
};

} // namespace vx7::app::offline
