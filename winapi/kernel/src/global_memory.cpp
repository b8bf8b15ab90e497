/*
 * Emulates movable global memory with heap blocks kept in one mutex-guarded map, keyed by each
 * Block's own address as its handle. GlobalLock counts locks and hands out the bytes, GlobalUnlock
 * counts down, and GlobalFree erases the entry, which releases the bytes.
 */
#include "winapi/global_memory.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Block {
    std::vector<std::byte> bytes;
    int locks = 0;
};

struct Blocks {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> live;
};

Blocks& blocks()
{
    static Blocks instance;
    return instance;
}

// The block, or null with ERROR_INVALID_HANDLE; the caller holds the mutex.
Block* find(HGLOBAL memory)
{
    auto found = blocks().live.find(memory);
    if (found == blocks().live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
    // Every block starts zeroed: the stand-in never hands out stale memory.
    auto block = std::make_unique<Block>();
    block->bytes.resize(bytes);
    // The handle stays valid while the map rehashes, because the Block lives behind its
    // unique_ptr.
    HGLOBAL handle = block.get();
    std::lock_guard lock(blocks().mutex);
    blocks().live.emplace(handle, std::move(block));
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    std::lock_guard lock(blocks().mutex);
    Block* block = find(memory);
    // A zero-byte block yields null without setting an error.
    if (!block || block->bytes.empty()) {
        return nullptr;
    }
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    std::lock_guard lock(blocks().mutex);
    Block* block = find(memory);
    if (!block) {
        return FALSE;
    }
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // Returns TRUE while locks remain, and FALSE with ERROR_SUCCESS when the count reaches zero,
    // so callers can tell that from a failure.
    if (--block->locks > 0) {
        return TRUE;
    }
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    std::lock_guard lock(blocks().mutex);
    Block* block = find(memory);
    return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::lock_guard lock(blocks().mutex);
    if (!find(memory)) {
        // Failure returns the handle itself; success returns null.
        return memory;
    }
    blocks().live.erase(memory);
    return nullptr;
}
