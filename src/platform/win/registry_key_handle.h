#pragma once

#include <utility>

#include "winapi/registry.h"

namespace vx7::platform::win {

// An open registry key, closed with RegCloseKey when the handle goes.
class RegistryKeyHandle {
public:
    RegistryKeyHandle() = default;
    ~RegistryKeyHandle()
    {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    RegistryKeyHandle(RegistryKeyHandle&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    RegistryKeyHandle& operator=(RegistryKeyHandle&& other) noexcept
    {
        std::swap(key_, other.key_);
        return *this;
    }

    HKEY get() const { return key_; }
    // Where an opening function stores the new key.
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace vx7::platform::win
