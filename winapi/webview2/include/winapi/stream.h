#pragma once

// Byte streams and the shell's memory stream.

#include "winapi/unknown.h"

struct IStream : IUnknown {
    static constexpr IID iid{0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    using Base = IUnknown;
    // Copies up to size bytes from the current position; S_FALSE when fewer were left.
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
};

// A stream over a copy of the bytes (none for a null pointer), or null when no memory is left.
IStream* SHCreateMemStream(const BYTE* init, UINT size);
