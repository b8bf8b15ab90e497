#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/locations.h"
#include "winapi/registry.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/failures.h"

namespace {

namespace fs = std::filesystem;
using winapi::testing::RegistryCall;
using winapi::testing::ScopedRegistryFailure;

class Registry : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};

    static fs::path userHive() { return winapi::locations::userStateFolder() / "HKEY_CURRENT_USER.hive"; }
    static fs::path machineHive() { return winapi::locations::machineStateFolder() / "HKEY_LOCAL_MACHINE.hive"; }

    static HKEY create(HKEY root, const char16_t* path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    static LSTATUS setBytes(HKEY key, const char16_t* name, DWORD type, const std::vector<uint8_t>& data)
    {
        return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }

    static std::vector<uint8_t> query(HKEY key, const char16_t* name, DWORD* type = nullptr)
    {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
        std::vector<uint8_t> data(size);
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
        return data;
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Registry, CreatesEveryMissingKeyAndKeepsExactBytesAndTypes)
{
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    std::vector<uint8_t> text{'o', 0, 'n', 0};           // no NUL
    std::vector<uint8_t> odd{1, 2, 3};                   // any byte count
    EXPECT_EQ(setBytes(key, u"alwaysOnTop", REG_SZ, text), ERROR_SUCCESS);
    EXPECT_EQ(setBytes(key, u"raw", REG_BINARY, odd), ERROR_SUCCESS);
    EXPECT_EQ(setBytes(key, u"", REG_SZ, {}), ERROR_SUCCESS); // the default value, empty
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY again = create(HKEY_CURRENT_USER, u"SOFTWARE\\valmerik.COM\\VX7");
    DWORD type = 0;
    EXPECT_EQ(query(again, u"ALWAYSONTOP", &type), text);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(query(again, u"raw", &type), odd);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(query(again, nullptr).empty());
    RegCloseKey(again);

    EXPECT_EQ(fs::status(userHive()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(userHive().parent_path()).permissions(), fs::perms::owner_all);
}

TEST_F(Registry, ReportsMissingKeysAndValuesAndSmallBuffers)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    key = create(HKEY_CURRENT_USER, u"Software\\Test");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"missing"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(setBytes(key, u"value", REG_SZ, {'a', 0, 'b', 0, 'c', 0}), ERROR_SUCCESS);
    uint8_t small[4];
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key, u"value", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);

    EXPECT_EQ(RegDeleteValueW(key, u"VALUE"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"value", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, KeyPathsWithEmptyComponentsAreRefused)
{
    HKEY key = nullptr;
    for (const char16_t* path : {u"Software\\\\Test", u"\\Software", u"Software\\Test\\\\"}) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_BAD_PATHNAME);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    }
    EXPECT_FALSE(fs::exists(userHive()));
}

TEST_F(Registry, AHandleCanDoOnlyWhatItWasOpenedFor)
{
    RegCloseKey(create(HKEY_CURRENT_USER, u"Software\\Test"));
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_QUERY_VALUE, &reader), ERROR_SUCCESS);
    EXPECT_EQ(setBytes(reader, u"x", REG_SZ, {}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, u"x"), ERROR_ACCESS_DENIED);
    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writer, u"x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(Registry, GetValueFiltersByTypeAndTerminatesStrings)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_EQ(setBytes(key, u"vx7", REG_SZ, {'a', 0, 'b', 0}), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"number", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);

    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", u"vx7",
                           RRF_RT_REG_SZ, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                            KEY_QUERY_VALUE, &run),
              ERROR_SUCCESS);
    EXPECT_EQ(RegGetValueW(run, nullptr, u"number", RRF_RT_REG_SZ, nullptr, nullptr, nullptr), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(RegGetValueW(run, nullptr, u"gone", RRF_RT_REG_SZ, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    char16_t text[8]{};
    DWORD size = sizeof(text);
    DWORD type = 0;
    ASSERT_EQ(RegGetValueW(run, nullptr, u"vx7", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(text), u"ab");
    DWORD number = 0;
    size = sizeof(number);
    ASSERT_EQ(RegGetValueW(run, nullptr, u"number", RRF_RT_REG_DWORD, &type, &number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    RegCloseKey(run);

    EXPECT_EQ(fs::status(machineHive()).permissions(), fs::perms(0644));
}

// The files that damaged hives were moved to.
std::vector<fs::path> keptHives()
{
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(winapi::locations::userStateFolder())) {
        if (entry.path().filename().string().starts_with("HKEY_CURRENT_USER.hive.damaged-")) {
            kept.push_back(entry.path());
        }
    }
    return kept;
}

std::string hiveWithKeysDeep(std::size_t depth, std::string_view version = "1");

TEST_F(Registry, ADamagedHiveIsKeptAsideAndANewOneTakesItsPlace)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Test");
    ASSERT_EQ(setBytes(key, u"keep", REG_SZ, {'k', 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    auto whole = readFile(userHive());

    const std::pair<std::string, std::string> cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"garbage", "\x89PNG\r\n\x1a\n\xff\xfe"},
        {"other JSON", R"({"x":1})"},
        {"root not an object", R"({"format":"vx7-registry-hive","version":1,"root":7})"},
        {"200000 deep", hiveWithKeysDeep(200000)},
    };
    for (const auto& [kind, damaged] : cases) {
        SCOPED_TRACE(kind);
        { std::ofstream(userHive(), std::ios::binary | std::ios::trunc) << damaged; }
        ::testing::internal::CaptureStderr();
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
        auto said = ::testing::internal::GetCapturedStderr();
        auto kept = keptHives();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(kept[0]), damaged);
        EXPECT_NE(said.find("registry hive " + userHive().string() + " was damaged"), std::string::npos) << said;
        EXPECT_NE(said.find("kept as " + kept[0].string()), std::string::npos) << said;
        // The new hive holds the keys of a fresh profile and takes changes.
        opened = create(HKEY_CURRENT_USER, u"Software\\Other");
        ASSERT_NE(opened, nullptr);
        RegCloseKey(opened);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                KEY_READ, &opened),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
        fs::remove(kept[0]);
    }

    // A write is the first to meet the damage: the same.
    { std::ofstream(userHive(), std::ios::binary | std::ios::trunc) << "{"; }
    ::testing::internal::CaptureStderr();
    HKEY made = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(made);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(keptHives().size(), 1u);
    EXPECT_EQ(readFile(keptHives()[0]), "{");
}

// A hive document with a chain of keys named "k" `depth` levels below the root, the deepest
// holding the value "v".
std::string hiveWithKeysDeep(std::size_t depth, std::string_view version)
{
    std::string text = R"({"format":"vx7-registry-hive","version":)" + std::string(version) + R"(,"root":)";
    for (std::size_t i = 0; i < depth; ++i) {
        text += R"({"name":"k","values":[],"keys":[)";
    }
    text += R"({"name":"k","values":[{"name":"v","type":1,"data":"7600"}],"keys":[]})";
    for (std::size_t i = 0; i < depth; ++i) {
        text += "]}";
    }
    return text + "}";
}

std::u16string keyPath(std::size_t depth)
{
    std::u16string path = u"k";
    for (std::size_t i = 1; i < depth; ++i) {
        path += u"\\k";
    }
    return path;
}

TEST_F(Registry, KeysLieAtMost512LevelsDeepAndHivesAreWrittenCompact)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath(513).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    key = create(HKEY_CURRENT_USER, keyPath(512).c_str());
    ASSERT_EQ(setBytes(key, u"v", REG_SZ, {'v', 0}), ERROR_SUCCESS);
    HKEY deeper = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    auto text = readFile(userHive());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_LT(text.size(), 512u * 64);
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath(512).c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(query(opened, u"v"), (std::vector<uint8_t>{'v', 0}));
    RegCloseKey(opened);
}

TEST_F(Registry, HivesTooDeepOrWithAWrongVersionAreDamaged)
{
    fs::create_directories(userHive().parent_path());
    fs::permissions(userHive().parent_path(), fs::perms::owner_all);
    { std::ofstream(userHive(), std::ios::binary) << hiveWithKeysDeep(512); }
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath(512).c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(query(opened, u"v"), (std::vector<uint8_t>{'v', 0}));
    RegCloseKey(opened);

    const std::string damaged[] = {
        hiveWithKeysDeep(513),
        hiveWithKeysDeep(20'000),
        hiveWithKeysDeep(0, "1e300"),
        hiveWithKeysDeep(0, "1.0"),
        hiveWithKeysDeep(0, "\"1\""),
        hiveWithKeysDeep(0, "4294967297"),
        R"({"format":"vx7-registry-hive","version":1,"root":{"name":"","values":[],"keys":[],"x":)"
            + std::string(100'000, '[') + std::string(100'000, ']') + "}}",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text.substr(0, 80));
        { std::ofstream(userHive(), std::ios::binary | std::ios::trunc) << text; }
        ::testing::internal::CaptureStderr();
        // Damaged: kept aside, and the new hive has no such key.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"k", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
        ::testing::internal::GetCapturedStderr();
        auto kept = keptHives();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(kept[0]), text);
        fs::remove(kept[0]);
    }
}

TEST_F(Registry, SeesChangesMadeByOthersAndReportsDeletedKeys)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Test");
    HKEY other = create(HKEY_CURRENT_USER, u"Software\\Test");
    ASSERT_EQ(setBytes(other, u"late", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"late"), (std::vector<uint8_t>{1, 0, 0, 0}));

    fs::remove(userHive());
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"late", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(key);
    RegCloseKey(other);
}

TEST_F(Registry, WritersInSeveralProcessesLoseNoChange)
{
    constexpr int perProcess = 15;
    std::vector<pid_t> children;
    for (int child = 0; child < 3; ++child) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < perProcess; ++i) {
                HKEY key = nullptr;
                std::u16string name = u"v";
                name += static_cast<char16_t>(u'a' + child);
                name += static_cast<char16_t>(u'a' + i);
                failures += RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr) != ERROR_SUCCESS;
                failures += setBytes(key, name.c_str(), REG_DWORD, {uint8_t(i), 0, 0, 0}) != ERROR_SUCCESS;
                RegCloseKey(key);
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Shared");
    for (int child = 0; child < 3; ++child) {
        for (int i = 0; i < perProcess; ++i) {
            std::u16string name{u'v', static_cast<char16_t>(u'a' + child), static_cast<char16_t>(u'a' + i)};
            EXPECT_EQ(query(key, name.c_str()), (std::vector<uint8_t>{uint8_t(i), 0, 0, 0}));
        }
    }
    RegCloseKey(key);
}

TEST_F(Registry, InjectedFailuresHitOnlyTheirCallAndHive)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Test");
    {
        ScopedRegistryFailure failure(RegistryCall::SetValue, HKEY_CURRENT_USER, ERROR_ACCESS_DENIED);
        EXPECT_EQ(setBytes(key, u"x", REG_SZ, {}), ERROR_ACCESS_DENIED);
        HKEY machine = create(HKEY_LOCAL_MACHINE, u"Software\\Test");
        EXPECT_EQ(setBytes(machine, u"x", REG_SZ, {}), ERROR_SUCCESS);
        RegCloseKey(machine);
    }
    EXPECT_EQ(setBytes(key, u"x", REG_SZ, {}), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

namespace {

TEST_F(Registry, NewHivesHoldTheRunKey)
{
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(hive, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

} // namespace

namespace {

// The user's Run key as the desktop sees it: each string value is an autostart entry.
TEST_F(Registry, UserRunValuesStandInTheAutostartFolder)
{
    auto entry = winapi::locations::userAutostartFolder() / "vx7.desktop";
    auto set = [](HKEY hive, DWORD type, const std::u16string& text) {
        HKEY key = create(hive, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
        std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(text.c_str()),
                                  reinterpret_cast<const uint8_t*>(text.c_str() + text.size() + 1));
        EXPECT_EQ(setBytes(key, u"vx7", type, data), ERROR_SUCCESS);
        return key;
    };

    // The machine's key is only read by the program: its values stay in the hive.
    RegCloseKey(set(HKEY_LOCAL_MACHINE, REG_SZ, u"/opt/vx7 \"5\"/bin/vx7"));
    EXPECT_FALSE(fs::exists(entry));

    HKEY key = set(HKEY_CURRENT_USER, REG_SZ, u"/opt/vx7 \"5\"/bin/vx7");
    auto text = readFile(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/vx7 \\\\\"5\\\\\"/bin/vx7\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTryExec=/opt/vx7 \"5\"/bin/vx7\n"), std::string::npos) << text;

    // A value that names no program starts nothing; deleting the value removes the entry.
    EXPECT_EQ(setBytes(key, u"vx7", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(entry));
    RegCloseKey(set(HKEY_CURRENT_USER, REG_SZ, u"/usr/bin/vx7"));
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(RegDeleteValueW(key, u"VX7"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(entry));
    RegCloseKey(key);
}

} // namespace
