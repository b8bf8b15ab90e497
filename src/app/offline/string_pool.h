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
    std::u16string_view get(StringRef ref) const
    {
        const char16_t* unit = chunks[ref.chunk].units.get() + ref.offset;
        return {unit + 1, static_cast<std::size_t>(*unit)};
    }
    // Where the word lies, without reading it: for a prefetch.
    const char16_t* place(StringRef ref) const { return chunks[ref.chunk].units.get() + ref.offset; }
    std::size_t chunkCount() const { return chunks.size(); }
    std::size_t lastChunkSize() const { return chunks.empty() ? 0 : chunks.back().size; }

private:
    struct Chunk {
        std::unique_ptr<char16_t[]> units;
        std::size_t size = 0;
    };
    // The last chunk, with room for a word of that many units and its length.
    Chunk& roomFor(std::size_t units);

    std::vector<Chunk> chunks;
};

} // namespace vx7::app::offline
