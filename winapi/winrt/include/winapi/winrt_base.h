#pragma once

// The Windows Runtime's strings and error exceptions. As in the real projection, hresult_error
// is not a std::exception: code that catches std::exception does not catch it.

#include <cstdint>
#include <string>
#include <string_view>

#include "winapi/base.h"

namespace winrt {

// A Windows Runtime string (UTF-16).
using hstring = std::u16string;

struct hresult {
    int32_t value = 0;
    constexpr hresult() noexcept = default;
    constexpr hresult(int32_t code) noexcept : value(code) {}
    constexpr operator int32_t() const noexcept { return value; }
};

class hresult_error {
public:
    hresult_error() noexcept : code_(E_FAIL) {}
    explicit hresult_error(hresult code) : code_(code) {}
    hresult_error(hresult code, hstring message) : code_(code), message_(std::move(message)) {}

    hresult code() const noexcept { return code_; }
    // The text attached to the failure, else the system's text for the code.
    hstring message() const;

private:
    hresult code_;
    hstring message_;
};

// A cancelled asynchronous operation.
class hresult_canceled : public hresult_error {
public:
    hresult_canceled() : hresult_error(HRESULT_FROM_WIN32(ERROR_CANCELLED)) {}
    explicit hresult_canceled(hstring message) : hresult_error(HRESULT_FROM_WIN32(ERROR_CANCELLED), std::move(message))
    {
    }
};

class hresult_invalid_argument : public hresult_error {
public:
    hresult_invalid_argument() : hresult_error(E_INVALIDARG) {}
    explicit hresult_invalid_argument(hstring message) : hresult_error(E_INVALIDARG, std::move(message)) {}
};

// Throws the exception class that belongs to the code (hresult_canceled for a cancellation).
[[noreturn]] void throw_hresult(hresult code, hstring message = {});
inline void check_hresult(hresult code)
{
    if (code < 0) {
        throw_hresult(code);
    }
}

// The HRESULT of the exception being handled; call it only inside a catch block.
hresult to_hresult() noexcept;

std::string to_string(std::u16string_view text);
hstring to_hstring(std::string_view text);

} // namespace winrt
