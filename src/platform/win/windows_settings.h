#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/operation_result.h"
#include "src/util/lazy.h"

namespace vx7::platform::win {

// Settings in the user's registry, the always-on-top flag, and starting the program at log-on:
// through the Run key when the launcher started us (VX7_BOOTSTRAPPER_PATH), else through the
// package's startup task. Holds nothing: every call goes to the registry or the startup task.
class WindowsSettings {
public:
    // Empty when the setting is missing or cannot be read; registry failures are logged.
    std::optional<std::string> getSettingsValue(std::string_view name) const;
    // A registry failure is logged and thrown as std::runtime_error.
    void setSettingsValue(std::string_view name, std::string_view value) const;
    // A registry failure, also a missing setting, is logged.
    void deleteSetting(std::string_view name) const;

    bool isAlwaysOnTop() const;
    OperationResult setAlwaysOnTop(bool onTop) const;

    lazy<bool> getAutoStartState() const;
    lazy<OperationResult> setAutoStart(bool enabled) const;

private:
    static lazy<bool> getAutoStartStateMSIX();
    static lazy<OperationResult> setAutoStartMSIX(bool enabled);
};

} // namespace vx7::platform::win
