/*
 * Maps WinHTTP handles to their objects in one process-wide table guarded by tableMutex. remember
 * hands out the next value of a counter that only grows. find and forget share lookUp, which tells
 * a value once handed out but now gone apart from one never issued. Objects are held by
 * shared_ptr, so what find returns stays alive even if another thread forgets the handle.
 */
#include "winapi/src/winhttp_handles.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace winapi::detail::winhttp {

namespace {

// Far from null, so that no small number passes for a handle.
constexpr uintptr_t firstHandle = 0x10000;

std::mutex tableMutex;
std::unordered_map<uintptr_t, std::shared_ptr<Object>> table;
uintptr_t nextHandle = firstHandle;
std::atomic<std::size_t> closedUses{0};

// Under tableMutex.
std::unordered_map<uintptr_t, std::shared_ptr<Object>>::iterator lookUp(HINTERNET handle, const char* function)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    auto it = table.find(value);
    if (it == table.end()) {
        // Every value from firstHandle up to nextHandle was issued by remember, and only forget
        // erases one, so a miss in this range means the handle was closed.
        if (value >= firstHandle && value < nextHandle) {
            ++closedUses;
            std::fprintf(stderr, "winapi: %s called with the closed WinHTTP handle %p\n", function, handle);
        }
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return it;
}

} // namespace

HINTERNET remember(std::shared_ptr<Object> object)
{
    std::lock_guard lock(tableMutex);
    auto value = nextHandle++;
    table.emplace(value, std::move(object));
    return reinterpret_cast<HINTERNET>(value);
}

std::shared_ptr<Object> find(HINTERNET handle, const char* function)
{
    std::lock_guard lock(tableMutex);
    auto it = lookUp(handle, function);
    return it == table.end() ? nullptr : it->second;
}

std::shared_ptr<Object> forget(HINTERNET handle, const char* function)
{
    std::lock_guard lock(tableMutex);
    auto it = lookUp(handle, function);
    if (it == table.end()) {
        return nullptr;
    }
    auto object = std::move(it->second);
    table.erase(it);
    return object;
}

std::size_t callsOnClosedHandles()
{
    return closedUses.load();
}

} // namespace winapi::detail::winhttp
