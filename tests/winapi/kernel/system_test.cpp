/*
 * Checks the environment, module-path, known-folder, location, language and version calls of the
 * winapi layer against the Linux environment they read. ScopedEnvironmentVariable sets a variable,
 * or with std::nullopt removes it, and the tests nest blocks so each setting covers only the calls
 * inside. ScopedWinapiRoot sets or clears a root that the known folders and state locations must
 * lie under. Several tests trace a fallback order: XDG variables first, then HOME, then an empty
 * result.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/environment.h"
#include "winapi/known_folders.h"
#include "winapi/language.h"
#include "winapi/locations.h"
#include "winapi/module.h"
#include "winapi/testing/environment.h"
#include "winapi/text.h"
#include "winapi/version.h"

namespace {

using winapi::testing::ScopedEnvironmentVariable;

TEST(GetEnvironmentVariableW, AsksForTheSizeAndThenFillsTheBuffer)
{
    ScopedEnvironmentVariable variable("VX7_TEST_VARIABLE", "C:\\bootstrapper ø");
    // A null buffer of size 0 asks for the size, which counts the NUL: 17 characters, with ø a
    // single UTF-16 unit, give 18.
    DWORD needed = GetEnvironmentVariableW(u"VX7_TEST_VARIABLE", nullptr, 0);
    EXPECT_EQ(needed, 18u); // 17 characters and the NUL

    std::u16string buffer(needed, u'x');
    // On success the length excludes the NUL.
    EXPECT_EQ(GetEnvironmentVariableW(u"VX7_TEST_VARIABLE", buffer.data(), needed), 17u);
    EXPECT_EQ(buffer, std::u16string(u"C:\\bootstrapper ø") + u'\0');
    // One character short: the size needed again, the buffer untouched.
    std::u16string small(17, u'x');
    // A buffer of 17 is one short, so 18 comes back again and nothing is written.
    EXPECT_EQ(GetEnvironmentVariableW(u"VX7_TEST_VARIABLE", small.data(), 17), 18u);
    EXPECT_EQ(small, std::u16string(17, u'x'));

    ScopedEnvironmentVariable absent("VX7_TEST_ABSENT", std::nullopt);
    EXPECT_EQ(GetEnvironmentVariableW(u"VX7_TEST_ABSENT", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(GetModuleFileNameW, GivesTheExecutablePathAndCutsItToTheBuffer)
{
    std::u16string full(4096, u'\0');
    DWORD length = GetModuleFileNameW(nullptr, full.data(), 4096);
    ASSERT_GT(length, 0u);
    full.resize(length);
    // The expected path is the target of /proc/self/exe.
    auto expected = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(std::u16string(expected.begin(), expected.end()), full);

    std::u16string cut(8, u'x');
    SetLastError(ERROR_SUCCESS);
    // A buffer of 8 gets 7 characters and a NUL, returns 8 and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(nullptr, cut.data(), 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(cut, full.substr(0, 7) + u'\0');

    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

// Returns the path narrowed one unit to one char, which holds only for ASCII paths, and passes the
// HRESULT out through result.
std::string knownFolder(const KNOWNFOLDERID& id, HRESULT& result)
{
    PWSTR path = nullptr;
    result = SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::u16string wide = path == nullptr ? u"" : path;
    CoTaskMemFree(path);
    std::string narrow;
    for (char16_t c : wide) {
        narrow.push_back(static_cast<char>(c));
    }
    return narrow;
}

TEST(SHGetKnownFolderPath, RoamingAppDataIsTheUsersDataFolder)
{
    winapi::testing::ScopedWinapiRoot root(std::nullopt);
    HRESULT result = E_FAIL;
    {
        ScopedEnvironmentVariable data("XDG_DATA_HOME", "/srv/data/");
        // The trailing slash of XDG_DATA_HOME is dropped.
        EXPECT_EQ(knownFolder(FOLDERID_RoamingAppData, result), "/srv/data");
        EXPECT_EQ(result, S_OK);
    }
    {
        // A relative XDG_DATA_HOME is skipped in favour of HOME/.local/share.
        ScopedEnvironmentVariable data("XDG_DATA_HOME", "relative/is/ignored");
        ScopedEnvironmentVariable home("HOME", "/home/someone");
        EXPECT_EQ(knownFolder(FOLDERID_RoamingAppData, result), "/home/someone/.local/share");
    }
    {
        ScopedEnvironmentVariable data("XDG_DATA_HOME", std::nullopt);
        ScopedEnvironmentVariable home("HOME", std::nullopt);
        // With neither variable set, the path is empty and the HRESULT is a failure.
        EXPECT_EQ(knownFolder(FOLDERID_RoamingAppData, result), "");
        EXPECT_LT(result, 0);
    }
    EXPECT_EQ(knownFolder(FOLDERID_ProgramData, result), "/var/lib");
}

TEST(SHGetKnownFolderPath, EveryFolderLiesUnderTheOverrideRoot)
{
    vx7::testing::TempDir temp;
    winapi::testing::ScopedWinapiRoot root(temp.path());
    HRESULT result = E_FAIL;
    // Under an override root, user data and ProgramData move to user/data and machine/ProgramData
    // below it.
    EXPECT_EQ(knownFolder(FOLDERID_RoamingAppData, result), (temp.path() / "user/data").string());
    EXPECT_EQ(knownFolder(FOLDERID_ProgramData, result), (temp.path() / "machine/ProgramData").string());
    for (const auto& folder :
         {winapi::locations::userStateFolder(), winapi::locations::machineStateFolder(),
          winapi::locations::runtimeFolder(), winapi::locations::userAutostartFolder(),
          winapi::locations::systemAutostartFolder()}) {
        // rfind at position 0 equals 0 only when the path starts with the root.
        EXPECT_EQ(folder.string().rfind(temp.path().string(), 0), 0u) << folder;
    }
}

TEST(RuntimeFolder, IsThePrivateRuntimeFolderElseTheUsersCacheNeverTheSharedTemporaryFolder)
{
    winapi::testing::ScopedWinapiRoot root(std::nullopt);
    ScopedEnvironmentVariable temporary("TMPDIR", "/tmp");
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    {
        ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        // TMPDIR is set but never chosen; the runtime folder comes from XDG_RUNTIME_DIR with
        // vx7-winapi appended.
        EXPECT_EQ(winapi::locations::runtimeFolder(), "/run/user/1000/vx7-winapi");
    }
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    {
        ScopedEnvironmentVariable cache("XDG_CACHE_HOME", "/srv/cache");
        EXPECT_EQ(winapi::locations::runtimeFolder(), "/srv/cache/vx7-winapi-runtime");
    }
    ScopedEnvironmentVariable cache("XDG_CACHE_HOME", std::nullopt);
    // Without XDG_CACHE_HOME, the cache falls back to HOME/.cache.
    EXPECT_EQ(winapi::locations::runtimeFolder(), "/home/someone/.cache/vx7-winapi-runtime");
    ScopedEnvironmentVariable noHome("HOME", std::nullopt);
    // Without HOME as well, there is no runtime folder at all.
    EXPECT_EQ(winapi::locations::runtimeFolder(), "");
}

TEST(EnsureFolder, RefusesAPrivateFolderThatOthersCanEnter)
{
    vx7::testing::TempDir temp;
    // The parent folder a does not exist yet either.
    auto folder = temp.path() / "a" / "private";
    EXPECT_FALSE(winapi::locations::ensureFolder(folder, std::filesystem::perms::owner_all, true));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    EXPECT_TRUE(winapi::locations::ensureFolder(folder, std::filesystem::perms::owner_all, true));
}

TEST(GetUserDefaultUILanguage, ReadsTheFirstLocaleVariableThatIsSet)
{
    struct Case {
        std::optional<std::string> language;
        std::optional<std::string> lang;
        WORD primary;
    };
    const std::vector<Case> cases{
        {std::nullopt, "da_DK.UTF-8", LANG_DANISH},
        {"da:en", "en_US.UTF-8", LANG_DANISH},
        {std::nullopt, "nb_NO.UTF-8", 0x14},
        {std::nullopt, "sv_SE", 0x1D},
        {std::nullopt, "C.UTF-8", LANG_ENGLISH},
        {std::nullopt, std::nullopt, LANG_ENGLISH},
    };
    // LC_ALL and LC_MESSAGES are removed so that only LANGUAGE and LANG decide.
    ScopedEnvironmentVariable all("LC_ALL", std::nullopt);
    ScopedEnvironmentVariable messages("LC_MESSAGES", std::nullopt);
    for (const auto& c : cases) {
        ScopedEnvironmentVariable language("LANGUAGE", c.language);
        ScopedEnvironmentVariable lang("LANG", c.lang);
        // PRIMARYLANGID keeps the primary part; "da:en" beats LANG, and C.UTF-8 or no locale at
        // all gives English.
        EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), c.primary) << c.lang.value_or("-");
    }
}

TEST(GetVersionExW, ReportsTheKernelReleaseNumbersWhenTheSizeIsSet)
{
    OSVERSIONINFOEXW info{};
    // With the size field left at 0, the call fails with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)), TRUE);
    EXPECT_GT(info.dwMajorVersion, 0u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

} // namespace
