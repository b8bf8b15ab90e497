#include "winapi/winhttp.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/loopback_server.h"
#include "winapi/format_message.h"
#include "winapi/module.h"
#include "winapi/testing/internet_handles.h"

namespace {

// The components that WinHttpCrackUrl points into the URL, joined with "|"; or the error code.
std::string crack(const std::u16string& url)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        return std::to_string(GetLastError());
    }
    auto text = [](LPWSTR start, DWORD length) {
        std::u16string part(start, length);
        return std::string(part.begin(), part.end());
    };
    return text(parts.lpszScheme, parts.dwSchemeLength) + "|" + std::to_string(parts.nScheme) + "|"
           + text(parts.lpszHostName, parts.dwHostNameLength) + "|" + std::to_string(parts.nPort) + "|"
           + text(parts.lpszUrlPath, parts.dwUrlPathLength) + "|" + text(parts.lpszExtraInfo, parts.dwExtraInfoLength);
}

TEST(WinHttp, CracksUrls)
{
    const struct {
        std::u16string url;
        std::string expected;
    } cases[] = {
        {u"https://www.valmerik.com/vx7/update.json", "https|2|www.valmerik.com|443|/vx7/update.json|"},
        {u"http://127.0.0.1:8080/a/b?x=1#f", "http|1|127.0.0.1|8080|/a/b|?x=1#f"},
        {u"HTTP://user:pw@host", "HTTP|1|host|80||"},
        {u"http://[::1]:81/p", "http|1|[::1]|81|/p|"},
        {u"ftp://host/x", "12006"},
        {u"no address", "12006"},
        {u"http://host:65536/", "12005"},
        {u"http://:80/", "12005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crack(c.url), c.expected);
    }
}

TEST(WinHttp, StreamsTheBodyAndReportsTheStatus)
{
    vx7::testing::LoopbackServer server;
    server.server().Get("/teapot", [](const httplib::Request&, httplib::Response& response) {
        response.status = 418;
        response.set_content(std::string(100000, 't'), "text/plain");
    });
    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    DWORD option = 3;
    EXPECT_TRUE(WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &option, sizeof option));
    EXPECT_FALSE(WinHttpSetOption(session, 9999, &option, sizeof option));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_OPTION);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.port()), 0);
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/teapot", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(request, nullptr);
    DWORD status = 0;
    DWORD size = sizeof status;
    EXPECT_FALSE(WinHttpQueryDataAvailable(request, &size));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                                    &size, nullptr));
    EXPECT_EQ(status, 418u);
    std::string body;
    DWORD available = 0;
    while (WinHttpQueryDataAvailable(request, &available) && available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        ASSERT_TRUE(WinHttpReadData(request, chunk.data(), available, &read));
        body.append(chunk, 0, read);
    }
    EXPECT_EQ(body, std::string(100000, 't'));
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "agent");
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_TRUE(WinHttpCloseHandle(connection));
    EXPECT_TRUE(WinHttpCloseHandle(session));

    // A handle that never was fails quietly; a closed one is the caller's fault, and reported.
    auto closedCalls = winapi::testing::winHttpCallsOnClosedHandles();
    EXPECT_FALSE(WinHttpCloseHandle(reinterpret_cast<HINTERNET>(uintptr_t{8})));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(winapi::testing::winHttpCallsOnClosedHandles(), closedCalls);
    EXPECT_FALSE(WinHttpCloseHandle(session));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WinHttpQueryDataAvailable(request, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(winapi::testing::winHttpCallsOnClosedHandles(), closedCalls + 2);
}

TEST(WinHttp, TheTextsOfItsCodesComeFromItsModule)
{
    auto text = [](HMODULE module, DWORD code) {
        char* buffer = nullptr;
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS
                                          | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      module, code, 0x0400, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
        std::string result = length == 0 ? "none" : std::string(buffer, length);
        LocalFree(buffer);
        return result;
    };
    HMODULE winHttp = GetModuleHandleW(u"winhttp.dll");
    ASSERT_NE(winHttp, nullptr);
    EXPECT_EQ(text(winHttp, ERROR_WINHTTP_NAME_NOT_RESOLVED), "The server name or address could not be resolved\r\n");
    EXPECT_EQ(text(winHttp, 5), "none");
    EXPECT_EQ(text(nullptr, ERROR_WINHTTP_TIMEOUT), "none");
}

} // namespace
