/*
 * Applies one setting per request: "key" selects a handler that checks the value, applies it to
 * the platform, the frontend or the session, and announces a state change. A rejected key or value
 * is an ApiException with code 2705, and the reply is true once the handler returns. The offline
 * mode switch runs in the background, so its reply comes before the switch is done.
 */
#include "src/frontend/routes/set_setting_route.h"

#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/app/session/session.h"
#include "src/frontend/frontend.h"
#include "src/platform/platform.h"

namespace vx7::frontend::routes {

using app::session::SessionEvent;

namespace {

// The code for every rejected key or value and for a refused auto start.
constexpr int invalidSetting = 2705;

} // namespace

std::optional<bool> toBool(std::string_view text)
{
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return std::nullopt;
}

lazy<nlohmann::json> SetSettingRoute::invoke(Parameters parameters)
{
    // Both are required: a missing one is std::out_of_range, an internal error.
    auto key = parameters.at("key");
    auto value = parameters.at("value");
    // An empty key gets its own message before any key is compared.
    if (key.empty()) {
        throw ApiException(invalidSetting, "Invalid key");
    }
    if (key == "autoStart") {
        co_await setAutoStart(std::move(value));
    } else if (key == "alwaysOnTop") {
        setAlwaysOnTop(std::move(value));
    } else if (key == "docking") {
        setDocking(value);
    } else if (key == "offlineMode") {
        setOfflineMode(value);
    } else {
        throw ApiException(invalidSetting, fmt::format("Invalid settings key: {}", key));
    }
    // Reached only when the handler did not throw.
    co_return true;
}

void SetSettingRoute::setAlwaysOnTop(std::string value)
{
    auto onTop = toBool(value);
    if (!onTop) {
        throw ApiException(invalidSetting, fmt::format("Invalid alwaysOnTop value: '{}'", value));
    }
    // The window is changed first; the frontend and the listeners hear of it only after the
    // platform succeeded, and a platform failure uses code 0 with its message.
    auto result = platform::setAlwaysOnTop(*onTop);
    if (!result.success()) {
        throw ApiException(0, result.message());
    }
    frontend.setAlwaysOnTop(*onTop);
    session.notify(SessionEvent::StateChanged);
}

lazy<void> SetSettingRoute::setAutoStart(std::string value)
{
    auto enabled = toBool(value);
    if (!enabled) {
        throw ApiException(invalidSetting, fmt::format("Invalid autostart value: '{}'", value));
    }
    auto result = co_await platform::setAutoStart(*enabled);
    // The page reads the state again either way, so it shows the unchanged value on a refusal.
    session.notify(SessionEvent::StateChanged);
    if (!result.success()) {
        throw ApiException(invalidSetting, result.message());
    }
}

void SetSettingRoute::setDocking(std::string_view value)
{
    // A name the frontend does not know gives no value and is rejected.
    auto docking = dockingFromName(value);
    if (!docking) {
        throw ApiException(invalidSetting, fmt::format("Invalid docking value: '{}'", value));
    }
    frontend.setDocking(*docking);
    session.notify(SessionEvent::StateChanged);
}

void SetSettingRoute::setOfflineMode(std::string_view value)
{
    auto offline = toBool(value);
    if (!offline) {
        throw ApiException(invalidSetting, fmt::format("Invalid online toggle value: '{}'", value));
    }
    // The session announces the change itself; the reply does not wait for the check.
    valmerik::_lazy::detach(valmerik::_lazy::withErrorHandler(
        valmerik::_lazy::then(session.setForcedOfflineByUser(*offline), [](auto&&) {}),
        [](std::exception_ptr exception) {
            // The exception is rethrown only to read its message for the log; nothing of it
            // reaches the page.
            try {
                std::rethrow_exception(exception);
            } catch (const std::exception& error) {
                SPDLOG_WARN("Switching the offline mode failed: {}", error.what());
            } catch (...) {
                SPDLOG_WARN("Switching the offline mode failed with an unknown exception");
            }
        }));
}

} // namespace vx7::frontend::routes
