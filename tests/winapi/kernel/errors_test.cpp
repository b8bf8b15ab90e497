#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "winapi/errors.h"
#include "winapi/internet_errors.h"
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
