#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace vx7::util {

// Memory filled in bulk (the index of a million words) costs a page fault for every 4 KiB page
// first touched, several microseconds each on a virtual machine; with transparent huge pages one
// fault maps 2 MiB.
inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Asks the system to back the whole huge pages within [data, data + bytes) with huge pages when
// they are first touched. Does nothing where the system has none or refuses.
void adviseHugePages(const void* data, std::size_t bytes);

// Room for count trivially copyable elements, left uninitialised, for work that fills it. From a
// huge page on, it takes whole huge pages, advised as above.
template <typename T>
class BulkArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BulkArray() = default;
    explicit BulkArray(std::size_t count) : count(count)
    {
        const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
        void* room = nullptr;
        if (bytes >= hugePageSize) {
            const std::size_t whole = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
            room = std::aligned_alloc(hugePageSize, whole);
            adviseHugePages(room, whole);
        } else {
            room = std::malloc(bytes);
        }
        if (!room) {
            throw std::bad_alloc();
        }
        items.reset(static_cast<T*>(room));
    }

    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    std::size_t size() const { return count; }
    T& operator[](std::size_t at) { return items[at]; }
    const T& operator[](std::size_t at) const { return items[at]; }
    T* begin() { return items.get(); }
    T* end() { return items.get() + count; }
    const T* begin() const { return items.get(); }
    const T* end() const { return items.get() + count; }

private:
    struct Free {
        void operator()(T* room) const { std::free(room); }
    };
    std::unique_ptr<T[], Free> items;
    std::size_t count = 0;
};

} // namespace vx7::util
