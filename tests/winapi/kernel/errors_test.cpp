#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "winapi/errors.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/internet_errors.h"
#include "winapi/winhttp.h"
#include "windows.h"
#include "winapi/winrt_base.h"

namespace {

TEST(Win32Category, GivesTheSystemTextForCodesAndWin32Hresults)
{
    const auto& category = winapi::win32_category();
    EXPECT_EQ(category.message(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(category.message(ERROR_ACCESS_DENIED), "Access is denied.");
    EXPECT_EQ(category.message(HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED)),
              "The server name or address could not be resolved");
    EXPECT_EQ(category.message(E_FAIL), "Unspecified error");
    EXPECT_EQ(category.message(987654), "unknown error");

    std::system_error error(HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT), category, "Connection refused");
    EXPECT_STREQ(error.what(), "Connection refused: A connection with the server could not be established");
}

TEST(Win32Category, EveryCodeTheStandInReturnsHasItsText)
{
    const DWORD codes[] = {
        ERROR_SUCCESS,
        ERROR_INVALID_FUNCTION,
        ERROR_FILE_NOT_FOUND,
        ERROR_PATH_NOT_FOUND,
        ERROR_ACCESS_DENIED,
        ERROR_INVALID_HANDLE,
        ERROR_NOT_ENOUGH_MEMORY,
        ERROR_INVALID_DATA,
        ERROR_OUTOFMEMORY,
        ERROR_NOT_SUPPORTED,
        ERROR_INVALID_PARAMETER,
        ERROR_INSUFFICIENT_BUFFER,
        ERROR_INVALID_NAME,
        ERROR_MOD_NOT_FOUND,
        ERROR_BAD_PATHNAME,
        ERROR_ALREADY_EXISTS,
        ERROR_ENVVAR_NOT_FOUND,
        ERROR_MORE_DATA,
        ERROR_NO_MORE_ITEMS,
        ERROR_INVALID_WINDOW_HANDLE,
        ERROR_CLASS_ALREADY_EXISTS,
        ERROR_INVALID_INDEX,
        ERROR_BADDB,
        ERROR_BADKEY,
        ERROR_CANTOPEN,
        ERROR_CANTREAD,
        ERROR_CANTWRITE,
        ERROR_REGISTRY_CORRUPT,
        ERROR_KEY_DELETED,
        ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
        ERROR_NO_UNICODE_TRANSLATION,
        ERROR_CANCELLED,
        ERROR_DATATYPE_MISMATCH,
        ERROR_UNSUPPORTED_TYPE,
        ERROR_GEN_FAILURE,
        ERROR_BAD_EXE_FORMAT,
        ERROR_FILENAME_EXCED_RANGE,
        ERROR_PROC_NOT_FOUND,
        ERROR_NOT_OWNER,
        ERROR_CANNOT_FIND_WND_CLASS,
        ERROR_WINDOW_OF_OTHER_THREAD,
        ERROR_INTERNET_TIMEOUT,
        ERROR_INTERNET_INTERNAL_ERROR,
        ERROR_INTERNET_INVALID_URL,
        ERROR_INTERNET_UNRECOGNIZED_SCHEME,
        ERROR_INTERNET_NAME_NOT_RESOLVED,
        ERROR_INTERNET_CANNOT_CONNECT,
        ERROR_INTERNET_CONNECTION_ABORTED,
        ERROR_INTERNET_CONNECTION_RESET,
        ERROR_HTTP_INVALID_SERVER_RESPONSE,
        ERROR_HTTP_REDIRECT_FAILED,
        ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
        ERROR_INTERNET_SEC_CERT_DATE_INVALID,
        ERROR_INTERNET_SEC_CERT_CN_INVALID,
        ERROR_INTERNET_INVALID_CA,
        ERROR_INTERNET_SEC_CERT_REVOKED,
        ERROR_INTERNET_SEC_INVALID_CERT,
        ERROR_CALL_NOT_IMPLEMENTED,
        ERROR_DISK_FULL,
        ERROR_FILE_EXISTS,
        ERROR_SHARING_VIOLATION,
        ERROR_PARTIAL_COPY,
        ERROR_MR_MID_NOT_FOUND,
        ERROR_RESOURCE_NAME_NOT_FOUND,
        ERROR_HTTP_HEADER_NOT_FOUND,
        ERROR_INTERNET_FORCE_RETRY,
        ERROR_INTERNET_INCORRECT_HANDLE_STATE,
        ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
        ERROR_INTERNET_INVALID_OPERATION,
        ERROR_INTERNET_INVALID_OPTION,
        ERROR_WINHTTP_CANNOT_CONNECT,
        ERROR_WINHTTP_CONNECTION_ERROR,
        ERROR_WINHTTP_HEADER_NOT_FOUND,
        ERROR_WINHTTP_INCORRECT_HANDLE_STATE,
        ERROR_WINHTTP_INTERNAL_ERROR,
        ERROR_WINHTTP_INVALID_OPTION,
        ERROR_WINHTTP_INVALID_SERVER_RESPONSE,
        ERROR_WINHTTP_INVALID_URL,
        ERROR_WINHTTP_NAME_NOT_RESOLVED,
        ERROR_WINHTTP_REDIRECT_FAILED,
        ERROR_WINHTTP_SECURE_FAILURE,
        ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
        ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
        ERROR_WINHTTP_SECURE_INVALID_CA,
        ERROR_WINHTTP_SECURE_CERT_REVOKED,
        ERROR_WINHTTP_SECURE_INVALID_CERT,
        ERROR_WINHTTP_TIMEOUT,
        ERROR_WINHTTP_UNRECOGNIZED_SCHEME,
    };
    for (DWORD code : codes) {
        EXPECT_FALSE(winapi::systemMessage(static_cast<int32_t>(code)).empty()) << code;
    }
    for (HRESULT code : {E_NOTIMPL, E_POINTER, E_FAIL, E_UNEXPECTED, E_ACCESSDENIED, E_OUTOFMEMORY, E_INVALIDARG, E_BOUNDS, RPC_E_CHANGED_MODE}) {
        EXPECT_FALSE(winapi::systemMessage(code).empty()) << std::hex << code;
    }
}

TEST(ErrnoMapping, GivesTheSystemsCodes)
{
    struct Case {
        int error;
        DWORD code;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED}, {EROFS, ERROR_ACCESS_DENIED},     {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {ENOEXEC, ERROR_BAD_EXE_FORMAT}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {EBADF, ERROR_INVALID_HANDLE},
        {EIO, ERROR_GEN_FAILURE},
    };
    static_assert(ERROR_PATH_NOT_FOUND == 3);
    for (const auto& c : cases) {
        EXPECT_EQ(winapi::detail::win32ErrorFromErrno(c.error), c.code) << c.error;
        EXPECT_FALSE(winapi::systemMessage(static_cast<int32_t>(c.code)).empty()) << c.code;
    }
}

TEST(HresultError, IsNoStandardExceptionAndCarriesCodeAndMessage)
{
    static_assert(!std::is_base_of_v<std::exception, winrt::hresult_error>);
    winrt::hresult_error withText(E_FAIL, u"Kein Zugriff");
    EXPECT_EQ(withText.code(), E_FAIL);
    EXPECT_EQ(withText.message(), u"Kein Zugriff");
    EXPECT_EQ(winrt::hresult_error(E_ACCESSDENIED).message(), u"Access is denied.");
    EXPECT_EQ(winrt::hresult_canceled().code(), static_cast<HRESULT>(0x800704C7));

    EXPECT_THROW(winrt::throw_hresult(HRESULT_FROM_WIN32(ERROR_CANCELLED)), winrt::hresult_canceled);
    EXPECT_THROW(winrt::throw_hresult(E_INVALIDARG), winrt::hresult_invalid_argument);
    EXPECT_NO_THROW(winrt::check_hresult(S_FALSE));
    EXPECT_THROW(winrt::check_hresult(E_FAIL), winrt::hresult_error);
}

TEST(HresultError, ToHresultNamesTheExceptionBeingHandled)
{
    auto codeOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return static_cast<int32_t>(winrt::to_hresult());
        }
        return 0;
    };
    EXPECT_EQ(codeOf([] { throw winrt::hresult_canceled(); }), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_EQ(codeOf([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(codeOf([] { throw std::runtime_error("x"); }), E_FAIL);
    EXPECT_EQ(codeOf([] { throw 42; }), E_FAIL);
}

TEST(HresultError, StringsConvertBetweenUtf8AndUtf16)
{
    EXPECT_EQ(winrt::to_string(u"Ærø"), "Ærø");
    EXPECT_EQ(winrt::to_hstring("Ærø"), u"Ærø");
    EXPECT_EQ(winrt::to_string(u""), "");
}

} // namespace
