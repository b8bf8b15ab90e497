#pragma once

// A move-only, type-erased callable with no argument and no result. Callables of up to 24 bytes
// live in place, larger ones on the heap.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vx7::util {

class Task {
public:
    static constexpr std::size_t storageSize = 24;
    static constexpr std::size_t storageAlignment = 8;

    Task() noexcept = default;

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, Task> && std::is_invocable_v<std::decay_t<F>&>)
    Task(F&& callable) // NOLINT(google-explicit-constructor): lambdas convert as in std::function
    {
        using Callable = std::decay_t<F>;
        if constexpr (fitsInPlace<Callable>()) {
            ::new (static_cast<void*>(storage_)) Callable(std::forward<F>(callable));
            operations_ = &inPlaceOperations<Callable>;
        } else {
            ::new (static_cast<void*>(storage_)) Callable*(new Callable(std::forward<F>(callable)));
            operations_ = &heapOperations<Callable>;
        }
    }

    Task(Task&& other) noexcept { takeFrom(other); }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    explicit operator bool() const noexcept { return operations_ != nullptr; }

    // Requires a non-empty task.
    void operator()() { operations_->invoke(storage_); }

private:
    struct Operations {
        void (*invoke)(void* storage);
        void (*move)(void* destination, void* source) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <typename Callable>
    static constexpr bool fitsInPlace()
    {
        return sizeof(Callable) <= storageSize && alignof(Callable) <= storageAlignment
            && std::is_nothrow_move_constructible_v<Callable>;
    }

    template <typename Callable>
    static constexpr Operations inPlaceOperations{
        [](void* storage) { (*static_cast<Callable*>(storage))(); },
        [](void* destination, void* source) noexcept {
            ::new (destination) Callable(std::move(*static_cast<Callable*>(source)));
        },
        [](void* storage) noexcept { static_cast<Callable*>(storage)->~Callable(); },
    };

    template <typename Callable>
    static constexpr Operations heapOperations{
        [](void* storage) { (**static_cast<Callable**>(storage))(); },
        [](void* destination, void* source) noexcept {
            // Hands the pointer over; the source's destroy then deletes nothing.
            ::new (destination) Callable*(std::exchange(*static_cast<Callable**>(source), nullptr));
        },
        [](void* storage) noexcept { delete *static_cast<Callable**>(storage); },
    };

    void takeFrom(Task& other) noexcept
    {
        operations_ = other.operations_;
        if (operations_) {
            operations_->move(storage_, other.storage_);
            operations_->destroy(other.storage_);
            other.operations_ = nullptr;
        }
    }

    void reset() noexcept
    {
        if (operations_) {
            operations_->destroy(storage_);
            operations_ = nullptr;
        }
    }

    const Operations* operations_ = nullptr;
    alignas(storageAlignment) std::byte storage_[storageSize];
};

} // namespace vx7::util
