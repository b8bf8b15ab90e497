/*
 * Tests for Launcher::LaunchUriAsync. Each test installs a scoped URL opener that runs a helper
 * program. The helper appends each address it gets to a record file and exits with a chosen code.
 * launch awaits the operation inside a lazy coroutine, and runLaunch drives it by pumping this
 * thread, so errors surface as thrown hresult_error. The file also checks which addresses Uri
 * accepts, and LoadLibrary/GetProcAddress lookups.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "src/util/lazy.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/pump.h"
#include "winapi/testing/url_opener.h"
#include "windows.h"

namespace {

using winrt::Windows::Foundation::Uri;
using winrt::Windows::System::Launcher;

vx7::lazy<bool> launch(std::u16string address)
{
    co_return co_await Launcher::LaunchUriAsync(Uri(address));
}

bool runLaunch(std::u16string address)
{
    // The waiter pumps this thread's messages until the coroutine's condition holds.
    return vx7::testing::runLazy(launch(std::move(address)), [](auto condition) {
        return winapi::testing::pumpUntil(condition);
    });
}

class LauncherTest : public ::testing::Test {
protected:
    // ASSERT_GE accepts S_FALSE too, since the test thread may already be a single-threaded
    // apartment from an earlier test.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0); }

    std::string recorded() const
    {
        // If the opener never ran, the file is missing and this reads nothing, giving an empty
        // string.
        std::ifstream file(record);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void useOpener(const char* exitCode)
    {
        // emplace replaces any opener installed earlier in the same test.
        opener.emplace(std::vector<std::string>{WINAPI_HELPER, "record-url", record.string(), exitCode});
    }

    vx7::testing::TempDir folder;
    // folder is declared before record, so it is already built when its path is used here.
    std::filesystem::path record = folder.path() / "opened.txt";
    std::optional<winapi::testing::ScopedUrlOpener> opener;
};

TEST_F(LauncherTest, WebAndMailAddressesGoToTheOpenerAsOneArgument)
{
    useOpener("0");
    // The addresses contain shell characters such as ampersands, semicolons, quotes and $(). The
    // record must show each one unchanged on its own line.
    EXPECT_TRUE(runLaunch(u"https://example.org/a?b=c&d=e;f"));
    EXPECT_TRUE(runLaunch(u"http://example.org/x'y\"z$(w)"));
    EXPECT_TRUE(runLaunch(u"mailto:someone@example.org"));
    EXPECT_EQ(recorded(),
              "https://example.org/a?b=c&d=e;f\nhttp://example.org/x'y\"z$(w)\nmailto:someone@example.org\n");
}

TEST_F(LauncherTest, AnOpenerThatFailsGivesFalse)
{
    useOpener("3");
    // A nonzero exit code from the opener makes the launch result false rather than an error.
    EXPECT_FALSE(runLaunch(u"https://example.org/"));
}

TEST_F(LauncherTest, OtherSchemesAreRefusedWithoutStartingAnything)
{
    useOpener("0");
    for (const auto* address : {u"file:///etc/passwd", u"vx7-sso:token", u"javascript:alert(1)"}) {
        try {
            runLaunch(address);
            ADD_FAILURE() << "launched";
        } catch (const winrt::hresult_error& error) {
            EXPECT_EQ(error.code(), E_ACCESSDENIED);
        }
    }
    // Refused schemes never reach the opener, so no record file is written.
    EXPECT_EQ(recorded(), "");
}

TEST_F(LauncherTest, AMissingOpenerIsAFailure)
{
    // The opener points at a path inside the temporary folder that does not exist.
    opener.emplace(std::vector<std::string>{(folder.path() / "no-such-opener").string()});
    try {
        runLaunch(u"https://example.org/");
        ADD_FAILURE() << "launched";
    } catch (const winrt::hresult_error& error) {
        EXPECT_EQ(error.code(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
}

TEST(Uri, AcceptsAbsoluteAddressesOnly)
{
    // The scheme is reported in lower case.
    EXPECT_EQ(Uri(u"HTTPS://example.org/").SchemeName(), u"https");
    EXPECT_EQ(Uri(u"mailto:a@b").AbsoluteUri(), u"mailto:a@b");
    for (const auto* text : {u"", u"example.org", u"/relative/path", u"1http://x", u"http:", u"http://",
                             u"https:///path", u"http://exa mple.org/", u"ht tp://x"}) {
        // Each text is empty, relative, has a malformed scheme, lacks a host, or contains a space.
        // All of them throw hresult_invalid_argument.
        EXPECT_THROW(Uri{text}, winrt::hresult_invalid_argument) << winrt::to_string(text);
    }
}

TEST(LoadLibrary, FindsTheStandInsSystemFunctions)
{
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    auto* getTime = reinterpret_cast<void (*)(LPFILETIME)>(reinterpret_cast<void*>(
        GetProcAddress(kernel, "GetSystemTimeAsFileTime")));
    ASSERT_NE(getTime, nullptr);
    FILETIME now{};
    getTime(&now);
    // FILETIME counts 100-nanosecond ticks, so dividing by ten million gives seconds. The result
    // must be within 2 seconds of time().
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    auto seconds = static_cast<int64_t>(ticks / 10'000'000 - 11644473600ULL);
    EXPECT_LE(std::abs(seconds - static_cast<int64_t>(time(nullptr))), 2);

    EXPECT_NE(GetProcAddress(LoadLibraryA("crypt32.dll"), "CryptUnprotectData"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
    // Each failed lookup sets its own last-error code, checked right after the call.
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

} // namespace
