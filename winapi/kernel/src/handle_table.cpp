/*
 * Hands out handles from a fixed 4096-slot array, where a handle is (index + 1) * 4, so slot 0 is
 * handle 4 and no handle is 0. A slot is claimed by a compare-exchange from Free to Reserved, then
 * filled, then published with its real kind. Lookups treat Free and Reserved slots as not live.
 */
#include "winapi/src/handle_table.h"

#include <cstdint>

namespace winapi::detail {

namespace {

constexpr std::size_t capacity = 4096;

// Constant-initialised: usable before any static constructor has run.
HandleSlot slots[capacity];

std::size_t indexOf(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Handles are multiples of 4, never 0, as on the system.
    if (value == 0 || value % 4 != 0 || value / 4 > capacity) {
        return capacity;
    }
    return value / 4 - 1;
}

} // namespace

HANDLE allocateHandle(HandleKind kind, int fd, pid_t pid, void* object)
{
    for (std::size_t i = 0; i < capacity; ++i) {
        int expected = static_cast<int>(HandleKind::Free);
        if (slots[i].kind.compare_exchange_strong(expected, static_cast<int>(HandleKind::Reserved))) {
            slots[i].fd = fd;
            slots[i].pid = pid;
            slots[i].object = object;
            slots[i].started = false;
            slots[i].inheritable = false;
            // This release store comes last, so a reader whose acquire load sees the kind also
            // sees the fields.
            slots[i].kind.store(static_cast<int>(kind), std::memory_order_release);
            return reinterpret_cast<HANDLE>((i + 1) * 4);
        }
    }
    // Null is returned after every slot has been scanned without finding a Free one.
    return nullptr;
}

HandleSlot* handleSlot(HANDLE handle)
{
    auto index = indexOf(handle);
    if (index < capacity) {
        auto kind = static_cast<HandleKind>(slots[index].kind.load(std::memory_order_acquire));
        if (kind != HandleKind::Free && kind != HandleKind::Reserved) {
            return &slots[index];
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HandleSlot* handleSlot(HANDLE handle, HandleKind kind)
{
    auto* slot = handleSlot(handle);
    if (slot && static_cast<HandleKind>(slot->kind.load(std::memory_order_acquire)) != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return slot;
}

void freeHandle(HandleSlot* slot)
{
    slot->fd = -1;
    slot->pid = 0;
    slot->object = nullptr;
    slot->started = false;
    slot->inheritable = false;
    slot->kind.store(static_cast<int>(HandleKind::Free), std::memory_order_release);
}

} // namespace winapi::detail
