// The gzip stream of an update package as the update service reads it, piece by piece: its verdict,
// and the bytes of a stream it accepts, must not depend on where the pieces of its input end.
// (Before a failure more or fewer bytes may have come; what was unpacked is then dropped.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/gzip_reader.h"

namespace {

// What one reading gave: the bytes (up to a limit, against a compressed bomb) and the failure.
struct Outcome {
    std::vector<uint8_t> bytes;
    std::string failure;
    bool sameVerdict(const Outcome& other) const
    {
        return failure == other.failure && (!failure.empty() || bytes == other.bytes);
    }
};

constexpr std::size_t outputLimit = 1 << 20;

Outcome readInPieces(std::span<const uint8_t> input, std::size_t pieceSize)
{
    vx7::updater::GzipReader reader([input, pieceSize, offset = std::size_t{0}]() mutable {
        auto piece = input.subspan(offset, std::min(pieceSize, input.size() - offset));
        offset += piece.size();
        return piece;
    });
    Outcome outcome;
    try {
        // A byte at a time, so that every byte given is known.
        uint8_t byte = 0;
        while (outcome.bytes.size() < outputLimit && reader.read(std::span(&byte, 1), {})) {
            outcome.bytes.push_back(byte);
        }
    } catch (const std::runtime_error& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> input(data, size);
    auto whole = readInPieces(input, std::max<std::size_t>(size, 1));
    for (std::size_t pieceSize : {1, 7}) {
        if (!readInPieces(input, pieceSize).sameVerdict(whole)) {
            __builtin_trap();
        }
    }
    return 0;
}
