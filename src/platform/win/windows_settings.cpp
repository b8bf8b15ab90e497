/*
 * Keeps the program's settings as string values under the current user's registry, turning
 * slash-separated names into subkeys and value names, and makes the program start at log-on in one
 * of two ways. Which way is chosen on each call by whether VX7_BOOTSTRAPPER_PATH is set. With it
 * set, the Run key is used, and a machine-wide Run value is left alone and blocks changes. Without
 * it, the package's startup task is read or enabled through asynchronous WinRT calls awaited
 * inside lazy coroutines. The always-on-top flag is the setting "alwaysOnTop" holding "true" or
 * "false", and nothing is cached between calls.
 */
#include "src/platform/win/windows_settings.h"

#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/platform/win/conversions.h"
#include "src/platform/win/registry_key_handle.h"
#include "winapi/environment.h"
#include "winapi/errors.h"
#include "winapi/registry.h"
#include "winapi/startup_task.h"

namespace vx7::platform::win {

namespace {

using winrt::Windows::ApplicationModel::StartupTask;
using winrt::Windows::ApplicationModel::StartupTaskState;

// Every settings path starts with this prefix, and its trailing backslash lets a key part be
// appended without a separator.
constexpr std::string_view settingsKey = "Software\\Valmerik.com\\vx7\\";
constexpr const char16_t* runKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* runValue = u"vx7";

const winrt::hstring startupTaskId = u"com.valmerik.vx7";

struct RegistryLocation {
    std::string keyPath;
    std::string valueName;
};

// "a/b/c" is the value "c" of the key Software\Valmerik.com\vx7\a\b; a name without "/" is a value
// of Software\Valmerik.com\vx7\ itself.
RegistryLocation toRegistryLocation(std::string_view name)
{
    // For "a/b/c", rfind finds the slash at 3, so the key part "a/b" becomes "a\b" and the value
    // name is "c"; a trailing slash, as in "a/", yields an empty value name, which the registry
    // treats as the key's default value.
    auto slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        return {std::string(settingsKey), std::string(name)};
    }
    std::string keyPart(name.substr(0, slash));
    for (auto& c : keyPart) {
        if (c == '/') {
            c = '\\';
        }
    }
    return {std::string(settingsKey) + keyPart, std::string(name.substr(slash + 1))};
}

std::optional<std::u16string> readEnvironmentVariable(std::u16string_view name)
{
    std::u16string variable(name);
    // With no buffer the call returns the size including the NUL, and 0 when the variable is
    // missing, so an unset variable yields nullopt.
    DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::u16string buffer(size, u'\0');
    DWORD count = GetEnvironmentVariableW(variable.c_str(), buffer.data(), size);
    // The second call returns the length without the NUL, e.g. 4 for "C:\x" with size 5; if the
    // variable grew in between, it returns the larger needed size instead, and the clamp keeps the
    // resize within the buffer.
    buffer.resize(std::min(count, size - 1));
    return buffer;
}

std::optional<std::u16string> bootstrapperPath()
{
    return readEnvironmentVariable(u"VX7_BOOTSTRAPPER_PATH");
}

bool hasMachineRunValue()
{
    RegistryKeyHandle key;
    // RRF_RT_REG_SZ makes a value of another type fail, so it counts as absent, as does a key that
    // cannot be opened.
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, runKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS
           && RegGetValueW(key.get(), nullptr, runValue, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A value of any type counts under the user's key; only a string counts under the machine's.
bool hasRunValue()
{
    if (hasMachineRunValue()) {
        return true;
    }
    RegistryKeyHandle key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS
           && RegQueryValueExW(key.get(), runValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string systemText(LSTATUS code)
{
    return winapi::win32_category().message(code);
}

OperationResult setAutoStartRunValue(bool enabled, const std::u16string& launcherPath)
{
    // A per-user change could not undo the machine-wide value, so nothing is written and the
    // caller gets a failure.
    if (hasMachineRunValue()) {
        return {false, "Autostart has been set under HKLM"};
    }
    RegistryKeyHandle key;
    auto status = RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, KEY_SET_VALUE, key.put());
    if (status != ERROR_SUCCESS) {
        return {false, systemText(status)};
    }
    if (enabled) {
        // The path as the launcher gave it, unquoted, with its NUL.
        auto size = static_cast<DWORD>((launcherPath.size() + 1) * sizeof(char16_t));
        status = RegSetValueExW(key.get(), runValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(launcherPath.c_str()),
                                size);
    } else {
        // Disabling when the user has no Run value fails with the registry's not-found message.
        status = RegDeleteValueW(key.get(), runValue);
    }
    if (status != ERROR_SUCCESS) {
        return {false, systemText(status)};
    }
    return {true, ""};
}

// Both policy states are reported as they are; a state not listed falls through to false with an
// empty message.
OperationResult resultOfEnabling(StartupTaskState state)
{
    switch (state) {
    case StartupTaskState::Disabled: return {false, "Disabled"};
    case StartupTaskState::DisabledByUser: return {false, "DisabledByUser"};
    case StartupTaskState::Enabled: return {true, "Enabled"};
    case StartupTaskState::DisabledByPolicy: return {false, "DisabledByPolicy"};
    case StartupTaskState::EnabledByPolicy: return {true, "EnabledByPolicy"};
    }
    return {false, ""};
}

} // namespace

std::optional<std::string> WindowsSettings::getSettingsValue(std::string_view name) const
{
    auto location = toRegistryLocation(name);
    auto keyPath = toWideString(location.keyPath);
    auto valueName = toWideString(location.valueName);

    RegistryKeyHandle key;
    auto status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put());
    // A missing key or value means the setting was never written, so it returns empty without
    // logging.
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (status != ERROR_SUCCESS) {
        SPDLOG_ERROR("Failed to open key: [{}] - System Error Code: [{}]", location.keyPath, status);
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    // One character per byte of data: twice the room needed, so a NUL always follows the text.
    std::u16string buffer;
    if (status == ERROR_SUCCESS) {
        buffer.assign(size, u'\0');
        // If the value grows between the two queries, this returns ERROR_MORE_DATA and is logged
        // below as a failed query.
        status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                                  &size);
    }
    if (status != ERROR_SUCCESS) {
        SPDLOG_ERROR("Failed to query value: [{}] in key: [{}] - System Error Code: [{}]", location.valueName,
                     location.keyPath, status);
        return std::nullopt;
    }
    if (type != REG_SZ) {
        SPDLOG_ERROR("Retrieved value: [{}] with unexpected Registry Value Type. Expected type: [{}] (REG_SZ) - Actual "
                     "type: [{}]",
                     location.valueName, REG_SZ, type);
        return std::nullopt;
    }
    // Viewing through c_str stops at the first NUL, so text stored with or without a terminating
    // NUL reads the same.
    return toUtf8String(std::u16string_view(buffer.c_str()));
}

void WindowsSettings::setSettingsValue(std::string_view name, std::string_view value) const
{
    auto location = toRegistryLocation(name);
    auto keyPath = toWideString(location.keyPath);
    auto valueName = toWideString(location.valueName);

    RegistryKeyHandle key;
    // Creates any missing subkeys on the path, so a nested name can be written before anything
    // else exists under it.
    auto status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        auto text = fmt::format("Failed to create or open key: [{}] - System Error Code: [{}]", location.keyPath, status);
        SPDLOG_ERROR("{}", text);
        throw std::runtime_error(text);
    }
    // Stored without a terminating NUL.
    auto wide = toWideString(value);
    status = RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                            static_cast<DWORD>(wide.size() * sizeof(char16_t)));
    if (status != ERROR_SUCCESS) {
        auto text = fmt::format("Failed to set value: [{}] on key: [{}] - System Error Code: [{}]", location.valueName,
                                location.keyPath, status);
        SPDLOG_ERROR("{}", text);
        throw std::runtime_error(text);
    }
}

void WindowsSettings::deleteSetting(std::string_view name) const
{
    auto location = toRegistryLocation(name);
    auto keyPath = toWideString(location.keyPath);
    auto valueName = toWideString(location.valueName);

    RegistryKeyHandle key;
    // Only the value is removed; its key stays, even when left empty.
    auto status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_SET_VALUE, key.put());
    if (status != ERROR_SUCCESS) {
        SPDLOG_ERROR("Failed to open key: [{}] - System Error Code: [{}]", location.keyPath, status);
        return;
    }
    status = RegDeleteValueW(key.get(), valueName.c_str());
    if (status != ERROR_SUCCESS) {
        SPDLOG_ERROR("Failed to delete value: [{}] from key: [{}] - System Error Code: [{}]", location.valueName,
                     location.keyPath, status);
    }
}

bool WindowsSettings::isAlwaysOnTop() const
{
    // A missing or unreadable setting, or any text other than exactly "true", reads as false.
    return getSettingsValue("alwaysOnTop") == "true";
}

OperationResult WindowsSettings::setAlwaysOnTop(bool onTop) const
{
    try {
        // setSettingsValue throws std::runtime_error, which is not a winrt::hresult_error, so a
        // registry failure here reaches the last handler.
        setSettingsValue("alwaysOnTop", onTop ? "true" : "false");
        return {true, "Setting alwaysOnTop"};
    } catch (const winrt::hresult_error& error) {
        auto text = fmt::format("Failed setting alwaysOnTop with message: '{}'", winrt::to_string(error.message()));
        SPDLOG_INFO("{}", text);
        return {false, text};
    } catch (...) {
        SPDLOG_INFO("Unknown error");
        return {false, "Unknown error"};
    }
}

lazy<bool> WindowsSettings::getAutoStartState() const
{
    // The environment is read on every call, so the chosen way follows the variable as it is then.
    if (bootstrapperPath()) {
        co_return hasRunValue();
    }
    auto state = getAutoStartStateMSIX();
    // Kept as a named object before awaiting, for the same reason as the comment in
    // getAutoStartStateMSIX.
    co_return co_await state;
}

lazy<OperationResult> WindowsSettings::setAutoStart(bool enabled) const
{
    if (auto launcherPath = bootstrapperPath()) {
        co_return setAutoStartRunValue(enabled, *launcherPath);
    }
    auto result = setAutoStartMSIX(enabled);
    co_return co_await result;
}

lazy<bool> WindowsSettings::getAutoStartStateMSIX()
{
    try {
        // Named operations: g++ 12 mishandles temporaries inside a co_await expression.
        auto getting = StartupTask::GetAsync(startupTaskId);
        auto task = co_await getting;
        auto state = task.State();
        // Enabled by the user or by policy both count as on; every other state counts as off.
        co_return state == StartupTaskState::Enabled || state == StartupTaskState::EnabledByPolicy;
    } catch (const winrt::hresult_error& error) {
        SPDLOG_INFO("Failed getting AutoStart state with message: '{}'", winrt::to_string(error.message()));
    } catch (...) {
        SPDLOG_INFO("Unknown error");
    }
    co_return false;
}

lazy<OperationResult> WindowsSettings::setAutoStartMSIX(bool enabled)
{
    try {
        auto getting = StartupTask::GetAsync(startupTaskId);
        auto task = co_await getting;
        if (enabled) {
            auto enabling = task.RequestEnableAsync();
            // The state after the request decides the result, e.g. DisabledByUser gives false with
            // "DisabledByUser".
            auto state = co_await enabling;
            co_return resultOfEnabling(state);
        }
        // Disabling is a synchronous call and reports success with an empty message once it
        // returns.
        task.Disable();
        co_return OperationResult(true, "");
    } catch (const winrt::hresult_error& error) {
        auto text = fmt::format("Failed setting AutoStart with message: '{}'", winrt::to_string(error.message()));
        SPDLOG_INFO("{}", text);
        co_return OperationResult(false, text);
    } catch (...) {
        SPDLOG_INFO("Unknown error");
        co_return OperationResult(false, "Unknown error");
    }
}

} // namespace vx7::platform::win
