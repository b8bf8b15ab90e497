#pragma once

// Movable global memory blocks, the currency of clipboard data.

#include "winapi/base.h"

using HGLOBAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

inline constexpr DWORD ERROR_NOT_LOCKED = 158;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null when the handle names no block.
LPVOID GlobalLock(HGLOBAL memory);
// Nonzero while the block stays locked; zero with ERROR_SUCCESS once the last lock is gone.
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null on success, the handle when it names no block.
HGLOBAL GlobalFree(HGLOBAL memory);
