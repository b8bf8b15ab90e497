/*
 * Maps HRESULT codes to exception types and back, and converts text between UTF-8 and UTF-16.
 */
#include "winapi/winrt_base.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "winapi/errors.h"
#include "winapi/src/utf.h"

namespace winrt {

hstring hresult_error::message() const
{
    if (!message_.empty()) {
        return message_;
    }
    // With no stored message, the system's text for the code is used.
    return to_hstring(winapi::systemMessage(code_));
}

void throw_hresult(hresult code, hstring message)
{
    // These two codes get their own exception types so callers can catch them by type.
    if (code == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        throw hresult_canceled(std::move(message));
    }
    if (code == E_INVALIDARG) {
        throw hresult_invalid_argument(std::move(message));
    }
    throw hresult_error(code, std::move(message));
}

hresult to_hresult() noexcept
{
    try {
        // This rethrows the exception in flight, so it only works inside a catch block. With no
        // active exception, the rethrow ends the program through std::terminate.
        throw;
    } catch (const hresult_error& error) {
        // Derived types such as hresult_canceled are caught here and keep their own code.
        return error.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::out_of_range&) {
        return E_BOUNDS;
    } catch (const std::invalid_argument&) {
        return E_INVALIDARG;
    } catch (...) {
        // Any other exception becomes E_FAIL.
        return E_FAIL;
    }
}

std::string to_string(std::u16string_view text)
{
    return winapi::detail::toUtf8(text);
}

hstring to_hstring(std::string_view text)
{
    return winapi::detail::toUtf16(text);
}

} // namespace winrt
