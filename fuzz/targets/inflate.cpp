// Compressed entries of downloaded dictionaries (raw deflate) and gzip replies.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "src/util/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto length = static_cast<uint32_t>(size);
    for (int windowBits : {-15, 15, 31}) {
        try {
            vx7::util::inflate(data, length, windowBits);
        } catch (const std::domain_error&) {
        }
    }
    try {
        vx7::util::gunzip(data, length);
    } catch (const std::domain_error&) {
    }
    return 0;
}
