/*
 * Tests WindowsSettings directly against the registry under a temporary root. The cases cover how
 * slash-separated names map to keys and values, how values are read and deleted, which failures
 * are only logged and which throw, recovery from a damaged hive, and autostart. Helpers read and
 * write raw registry values, so tests check the exact stored type and bytes apart from the class
 * under test. Autostart takes one of two paths chosen by the bootstrapper variable: with it set, a
 * REG_SZ under the Run key holds the launcher path; without it, a startup task is used.
 */
#include "src/platform/win/windows_settings.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "winapi/locations.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/failures.h"

namespace {

namespace fs = std::filesystem;
using vx7::platform::OperationResult;
using vx7::platform::win::WindowsSettings;
using vx7::testing::LogCapture;
using winapi::testing::RegistryCall;
using winapi::testing::ScopedEnvironmentVariable;
using winapi::testing::ScopedRegistryFailure;

// Run key path, used under both the current user's and the machine's hive.
constexpr const char16_t* runKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The startup task and the Run key answer at once here, so the tasks finish without a loop.
template <typename T>
T runAtOnce(vx7::lazy<T> task)
{
    // The wait callback only reports whether the task has already finished; no messages are
    // pumped.
    return vx7::testing::runLazy(std::move(task), [](auto&& finished) { return finished(); });
}

struct StoredValue {
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Reads one raw value with its type, or nullopt when the key cannot be opened or a query fails; a
// null valueName reads the key's default value.
std::optional<StoredValue> stored(HKEY hive, const char16_t* keyPath, const char16_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    StoredValue value;
    DWORD size = 0;
    // The first query gets only type and size; data is fetched only for a nonzero size, so an
    // empty value gives an engaged StoredValue with no bytes.
    auto status = RegQueryValueExW(key, valueName, nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    if (status == ERROR_SUCCESS && size > 0) {
        status = RegQueryValueExW(key, valueName, nullptr, nullptr, value.data.data(), &size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}

// Creates the key if needed and writes raw bytes of the given type; an ASSERT failure returns from
// this helper only, so the calling test goes on.
void store(HKEY hive, const char16_t* keyPath, const char16_t* valueName, DWORD type, std::vector<uint8_t> data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, valueName, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Lays out UTF-16 code units as little-endian byte pairs, as REG_SZ data is stored, optionally
// adding a two-byte terminator: u"true" without it gives 8 bytes.
std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool withNul)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (withNul) {
        bytes.insert(bytes.end(), {0, 0});
    }
    return bytes;
}

class WindowsSettingsTest : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    // Declared after temp_ because it is built from temp_'s path.
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};
    // Unset here, so autostart defaults to the startup task; RunKeyAutostart sets it instead.
    ScopedEnvironmentVariable noLauncher_{"VX7_BOOTSTRAPPER_PATH", std::nullopt};
    WindowsSettings settings_;
};

TEST_F(WindowsSettingsTest, NamesMapToKeysAndValuesUnderTheProgramsKey)
{
    // A name's last part is the value and the parts before it are subkeys: p/q/r is value r under
    // vx7\p\q, and folder/ ends in an empty part, which names the key's default value.
    settings_.setSettingsValue("alwaysOnTop", "true");
    settings_.setSettingsValue("p/q/r", "deep");
    settings_.setSettingsValue("folder/", "default value");

    auto top = stored(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7", u"alwaysOnTop");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(top->data, utf16Bytes(u"true", false)); // twice the length: no NUL
    EXPECT_EQ(stored(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\p\\q", u"r")->data, utf16Bytes(u"deep", false));
    // A null value name reads the default value of the folder key.
    EXPECT_TRUE(stored(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\folder", nullptr));

    EXPECT_EQ(settings_.getSettingsValue("p/q/r"), "deep");
    EXPECT_EQ(settings_.getSettingsValue("folder/"), "default value");
    EXPECT_TRUE(settings_.isAlwaysOnTop());
}

TEST_F(WindowsSettingsTest, ReadsWhatOthersWroteAndIgnoresWhatIsMissingSilently)
{
    LogCapture log;
    // A missing key and a missing value in an existing key both give nullopt and log nothing.
    EXPECT_EQ(settings_.getSettingsValue("nowhere/value"), std::nullopt);
    EXPECT_EQ(settings_.getSettingsValue("missing"), std::nullopt); // key exists after the next line
    // An empty byte vector writes a REG_SZ with no data, which reads back as an engaged empty
    // string.
    store(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\", u"other", REG_SZ, {});
    EXPECT_EQ(settings_.getSettingsValue("missing"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(settings_.getSettingsValue("other"), std::string()); // empty REG_SZ: engaged, empty
    // A stored terminator is dropped, and the UTF-16 text comes back as the same text in the
    // narrow string.
    store(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\", u"withNul", REG_SZ, utf16Bytes(u"Ærø", true));
    EXPECT_EQ(settings_.getSettingsValue("withNul"), "Ærø");
    store(HKEY_CURRENT_USER, u"Software\\Valmerik.com\\vx7\\", u"number", REG_DWORD, {1, 0, 0, 0});
    // A value of another type is not converted: the result is nullopt, with one error line giving
    // the expected and actual type numbers.
    EXPECT_EQ(settings_.getSettingsValue("number"), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error: Retrieved value: [number] with unexpected Registry Value "
                                                    "Type. Expected type: [1] (REG_SZ) - Actual type: [4]"});
}

TEST_F(WindowsSettingsTest, DeletingLogsWhatIsMissingAndNeverThrows)
{
    LogCapture log;
    // A missing key and a missing value each log one error line with the system code, and nothing
    // throws; deleting a value that exists logs nothing.
    settings_.deleteSetting("absent/key/value");
    settings_.setSettingsValue("here", "x");
    settings_.deleteSetting("gone");
    settings_.deleteSetting("here");
    EXPECT_EQ(settings_.getSettingsValue("here"), std::nullopt);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "error: Failed to open key: [Software\\Valmerik.com\\vx7\\absent\\key] - System Error "
                               "Code: [2]",
                               "error: Failed to delete value: [gone] from key: [Software\\Valmerik.com\\vx7\\] - "
                               "System Error Code: [2]",
                           }));
}

TEST_F(WindowsSettingsTest, RegistryFailuresAreLoggedAndOnlyWritesThrow)
{
    LogCapture log;
    {
        // Each scope makes one registry call fail with ERROR_ACCESS_DENIED, which shows as code
        // [5]; the failure is lifted when the scope ends.
        ScopedRegistryFailure refused(RegistryCall::CreateKey, ERROR_ACCESS_DENIED);
        try {
            settings_.setSettingsValue("apiUrl", "https://example.invalid");
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to create or open key: [Software\\Valmerik.com\\vx7\\] - System Error "
                                       "Code: [5]");
        }
        // setAlwaysOnTop catches the same failure and returns an unsuccessful result with the
        // message "Unknown error", also logged at info level.
        EXPECT_EQ(settings_.setAlwaysOnTop(false).message(), "Unknown error");
        EXPECT_FALSE(settings_.setAlwaysOnTop(false).success());
    }
    {
        ScopedRegistryFailure refused(RegistryCall::SetValue, ERROR_ACCESS_DENIED);
        EXPECT_THROW(settings_.setSettingsValue("apiUrl", "x"), std::runtime_error);
    }
    {
        ScopedRegistryFailure refused(RegistryCall::QueryValue, ERROR_ACCESS_DENIED);
        settings_.setSettingsValue("apiUrl", "x");
        // A failed read does not throw; it logs the query error and yields nullopt.
        EXPECT_EQ(settings_.getSettingsValue("apiUrl"), std::nullopt);
    }
    // A key path with an empty component is refused by the registry.
    EXPECT_EQ(settings_.getSettingsValue("a///b"), std::nullopt);
    // Writing the same path throws because the key cannot be created.
    EXPECT_THROW(settings_.setSettingsValue("a///b", "x"), std::runtime_error);

    EXPECT_TRUE(log.contains("info: Unknown error"));
    EXPECT_TRUE(log.contains("error: Failed to set value: [apiUrl] on key: [Software\\Valmerik.com\\vx7\\] - System "
                             "Error Code: [5]"));
    EXPECT_TRUE(log.contains("error: Failed to query value: [apiUrl] in key: [Software\\Valmerik.com\\vx7\\] - "
                             "System Error Code: [5]"));
    // a///b splits into key parts a, empty, empty and value b, so the logged key ends in a
    // followed by two backslashes.
    EXPECT_TRUE(log.contains("error: Failed to open key: [Software\\Valmerik.com\\vx7\\a\\\\] - System Error Code: "
                             "[161]"));
}

TEST_F(WindowsSettingsTest, ADamagedHiveIsKeptAsideAndTheSettingsStartAfresh)
{
    settings_.setSettingsValue("username", "someone");
    auto hive = winapi::locations::userStateFolder() / "HKEY_CURRENT_USER.hive";
    // Halving the hive file damages it; the next read reports it on stderr and yields nullopt
    // instead of failing.
    fs::resize_file(hive, fs::file_size(hive) / 2);
    LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(settings_.getSettingsValue("username"), std::nullopt);
    auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("registry hive " + hive.string() + " was damaged"), std::string::npos) << said;
    // New writes go to fresh settings and read back, and the recovery writes no log lines, only
    // the stderr notice.
    settings_.setSettingsValue("username", "other");
    EXPECT_EQ(settings_.getSettingsValue("username"), "other");
    EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(WindowsSettingsTest, AlwaysOnTopIsOnlyTheExactTextTrue)
{
    EXPECT_FALSE(settings_.isAlwaysOnTop());
    // "True", "1" and an empty value all read as false: only the exact lowercase text counts.
    for (const char* text : {"True", "1", ""}) {
        settings_.setSettingsValue("alwaysOnTop", text);
        EXPECT_FALSE(settings_.isAlwaysOnTop()) << text;
    }
    // setAlwaysOnTop succeeds with the same message for both directions and stores the text "true"
    // or "false".
    auto result = settings_.setAlwaysOnTop(true);
    EXPECT_TRUE(result.success());
    EXPECT_EQ(result.message(), "Setting alwaysOnTop");
    EXPECT_TRUE(settings_.isAlwaysOnTop());
    EXPECT_EQ(settings_.setAlwaysOnTop(false).message(), "Setting alwaysOnTop");
    EXPECT_EQ(settings_.getSettingsValue("alwaysOnTop"), "false");
}

class RunKeyAutostart : public WindowsSettingsTest {
protected:
    // A launcher path, containing a space, switches autostart to the Run key.
    ScopedEnvironmentVariable launcher_{"VX7_BOOTSTRAPPER_PATH", "/opt/vx7 launcher/bootstrapper.exe"};
};

TEST_F(RunKeyAutostart, EnablingWritesTheLauncherPathWithItsNulAndDisablingDeletesIt)
{
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
    auto enabled = runAtOnce(settings_.setAutoStart(true));
    EXPECT_TRUE(enabled.success());
    EXPECT_EQ(enabled.message(), "");
    auto value = stored(HKEY_CURRENT_USER, runKey, u"vx7");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    // The data is the launcher path with its terminator in UTF-16 little-endian: n characters take
    // 2n + 2 bytes.
    EXPECT_EQ(value->data, utf16Bytes(u"/opt/vx7 launcher/bootstrapper.exe", true));
    EXPECT_TRUE(runAtOnce(settings_.getAutoStartState()));

    EXPECT_TRUE(runAtOnce(settings_.setAutoStart(false)).success());
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
    // Disabling again finds no value to delete, so the result fails and carries the system's text
    // for the missing value.
    auto again = runAtOnce(settings_.setAutoStart(false));
    EXPECT_FALSE(again.success());
    EXPECT_EQ(again.message(), "The system cannot find the file specified.");
}

TEST_F(RunKeyAutostart, AStringValueUnderTheMachinesKeyWinsAndBlocksChanges)
{
    // A REG_SZ of the same name under the machine's Run key turns the state on and makes both
    // enabling and disabling fail without touching the user's key.
    store(HKEY_LOCAL_MACHINE, runKey, u"vx7", REG_SZ, utf16Bytes(u"C:\\x.exe", true));
    EXPECT_TRUE(runAtOnce(settings_.getAutoStartState()));
    for (bool enable : {true, false}) {
        auto result = runAtOnce(settings_.setAutoStart(enable));
        EXPECT_FALSE(result.success());
        EXPECT_EQ(result.message(), "Autostart has been set under HKLM");
    }
    EXPECT_FALSE(stored(HKEY_CURRENT_USER, runKey, u"vx7"));
}

TEST_F(RunKeyAutostart, AnyTypeCountsUnderTheUsersKeyButOnlyAStringUnderTheMachines)
{
    // Under the machine's key only a REG_SZ counts, so a REG_DWORD there reads as off; under the
    // user's key a value of any type reads as on.
    store(HKEY_LOCAL_MACHINE, runKey, u"vx7", REG_DWORD, {1, 0, 0, 0});
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
    store(HKEY_CURRENT_USER, runKey, u"vx7", REG_DWORD, {1, 0, 0, 0});
    EXPECT_TRUE(runAtOnce(settings_.getAutoStartState()));
}

TEST_F(RunKeyAutostart, ARefusedRunKeyGivesTheSystemsText)
{
    // Only the current user's open fails; the result carries the system's text for the code rather
    // than the code itself.
    ScopedRegistryFailure refused(RegistryCall::OpenKey, HKEY_CURRENT_USER, ERROR_ACCESS_DENIED);
    auto result = runAtOnce(settings_.setAutoStart(true));
    EXPECT_FALSE(result.success());
    EXPECT_EQ(result.message(), "Access is denied.");
}

TEST_F(WindowsSettingsTest, WithoutTheLauncherTheStartupTaskIsUsed)
{
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
    // Without the launcher, enabling reports "Enabled", disabling reports an empty message, and no
    // Run value is ever written.
    auto enabled = runAtOnce(settings_.setAutoStart(true));
    EXPECT_TRUE(enabled.success());
    EXPECT_EQ(enabled.message(), "Enabled");
    EXPECT_TRUE(runAtOnce(settings_.getAutoStartState()));
    auto disabled = runAtOnce(settings_.setAutoStart(false));
    EXPECT_TRUE(disabled.success());
    EXPECT_EQ(disabled.message(), "");
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
    EXPECT_FALSE(stored(HKEY_CURRENT_USER, runKey, u"vx7"));
}

TEST_F(WindowsSettingsTest, TheStartupTaskStateDecidesTheResultOfEnabling)
{
    // The startup task's state is read from this desktop entry in the user and system autostart
    // folders.
    auto entry = [](const fs::path& folder) { return folder / "com.valmerik.vx7.desktop"; };
    fs::create_directories(winapi::locations::userAutostartFolder());
    // A user entry marked Hidden=true makes enabling fail with DisabledByUser and leaves the state
    // off.
    std::ofstream(entry(winapi::locations::userAutostartFolder())) << "[Desktop Entry]\nHidden=true\n";
    auto byUser = runAtOnce(settings_.setAutoStart(true));
    EXPECT_FALSE(byUser.success());
    EXPECT_EQ(byUser.message(), "DisabledByUser");
    EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));

    fs::create_directories(winapi::locations::systemAutostartFolder());
    // A system entry then makes enabling succeed as EnabledByPolicy, even with the user's hidden
    // entry still there.
    std::ofstream(entry(winapi::locations::systemAutostartFolder())) << "[Desktop Entry]\nExec=vx7\n";
    auto byPolicy = runAtOnce(settings_.setAutoStart(true));
    EXPECT_TRUE(byPolicy.success());
    EXPECT_EQ(byPolicy.message(), "EnabledByPolicy");
    EXPECT_TRUE(runAtOnce(settings_.getAutoStartState()));
}

TEST_F(WindowsSettingsTest, StartupTaskErrorsAreLoggedAndReported)
{
    LogCapture log;
    {
        // The injected failure has an HRESULT and a message; the state query falls back to off,
        // and enabling fails with that message.
        winapi::testing::ScopedStartupTaskFailure failure(static_cast<HRESULT>(0x80073D54), u"No package identity");
        EXPECT_FALSE(runAtOnce(settings_.getAutoStartState()));
        auto result = runAtOnce(settings_.setAutoStart(true));
        EXPECT_FALSE(result.success());
        EXPECT_EQ(result.message(), "Failed setting AutoStart with message: 'No package identity'");
    }
    {
        // With an empty message, the system's text for the HRESULT is used instead.
        winapi::testing::ScopedStartupTaskFailure cancelled(HRESULT_FROM_WIN32(ERROR_CANCELLED), u"");
        EXPECT_EQ(runAtOnce(settings_.setAutoStart(false)).message(),
                  "Failed setting AutoStart with message: 'The operation was canceled by the user.'");
    }
    // Each failure is logged once at info level, and the state query uses its own wording.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "info: Failed getting AutoStart state with message: 'No package identity'",
                               "info: Failed setting AutoStart with message: 'No package identity'",
                               "info: Failed setting AutoStart with message: 'The operation was canceled by the user.'",
                           }));
}

} // namespace
