#include <spdlog/spdlog.h>

#include "src/app/session/json_input.h"
#include "src/app/session/session.h"
#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"
#include "src/util/json_file.h"

namespace vx7::app::session {

namespace {

constexpr std::string_view usernameSetting = "username";
constexpr std::string_view passwordSetting = "password";

// A file that is there and cannot be removed is logged; the caller goes on.
void removeOfflineCredentials()
{
    std::error_code error;
    std::filesystem::remove(offlineCredentialsPath(), error);
    if (error) {
        SPDLOG_ERROR("Error removing offline credentials: {}",
                     std::filesystem::filesystem_error("remove", offlineCredentialsPath(), error).what());
    }
}

// A stored setting is removed; one that is not there has nothing to remove (the store would log
// its absence as a failure).
void removeStoredSetting(std::string_view name)
{
    if (platform::getSettingsValue(name)) {
        platform::deleteSetting(name);
    }
}

} // namespace

lazy<void> Session::takeAccount(varnel::Account account)
{
    account_ = std::move(account);
    notify(SessionEvent::StateChanged);
    co_await populateDictionaries();
    co_await autoDownloadDictionaries();
}

lazy<bool> Session::autologin()
{
    const auto started = ++autologinsStarted;
    auto signedIn = co_await varnel.autologin();
    if (!signedIn) {
        SPDLOG_WARN("Autologin failed with error: {}", signedIn.error());
        co_return false;
    }
    // A slow answer from before a sign-on completed would sign the person out again.
    if (started < newestAutologinTaken) {
        co_return true;
    }
    newestAutologinTaken = started;
    // The periodic check and a completed sign-on mostly confirm who is signed in: the downloads
    // of that account go on.
    if (*signedIn != account_) {
        downloadManager.cancelAll();
    }
    co_await takeAccount(std::move(*signedIn));
    co_return true;
}

lazy<std::expected<varnel::Account, Error>> Session::login(std::string username, std::string password,
                                                           StayLoggedIn stay)
{
    // The service may repeat what was typed in any text it sends, in any encoding: none of its
    // texts is logged while the log-in runs, up to the account's dictionaries.
    util::HiddenFromLog loggingIn;
    downloadManager.cancelAll();
    setStayLoggedIn(stay);
    auto signedIn = co_await varnel.login(username, password);
    if (!signedIn) {
        co_return std::unexpected(Error(signedIn.error()));
    }
    if (stay == StayLoggedIn::Yes) {
        platform::setProtectedSettingsValue(usernameSetting, username);
        platform::setProtectedSettingsValue(passwordSetting, password);
        saveOfflineCredentials(signedIn->user().value());
    } else {
        // Credentials of an earlier log-in would sign in someone else on the next reconnect.
        removeStoredSetting(usernameSetting);
        removeStoredSetting(passwordSetting);
        removeOfflineCredentials();
    }
    co_await takeAccount(*signedIn);
    co_return std::move(*signedIn);
}

lazy<bool> Session::loginWithSavedCredentials()
{
    downloadManager.cancelAll();
    auto username = platform::getProtectedSettingsValue(usernameSetting);
    auto password = platform::getProtectedSettingsValue(passwordSetting);
    if (!username || !password) {
        co_return true;
    }
    // Typed into the log-in form once: the line shows the field, never its value.
    util::HiddenFromLog loggingIn;
    SPDLOG_INFO("Logging in with username {}", "****");
    auto signedIn = co_await varnel.login(*username, *password);
    if (!signedIn) {
        SPDLOG_WARN("Login failed: {}", signedIn.error());
        co_return false;
    }
    co_await takeAccount(std::move(*signedIn));
    co_return true;
}

lazy<std::expected<varnel::Account, Error>> Session::logout()
{
    downloadManager.cancelAll();
    removeOfflineCredentials();
    if (!online) {
        co_return std::unexpected(Error(networkErrorCode));
    }
    platform::deleteSetting(usernameSetting);
    platform::deleteSetting(passwordSetting);
    setStayLoggedIn(StayLoggedIn::No);
    auto signedOut = co_await varnel.logout();
    if (!signedOut) {
        co_return std::unexpected(Error(signedOut.error()));
    }
    account_ = *signedOut;
    clearDictionaries();
    notify(SessionEvent::StateChanged);
    co_return std::move(*signedOut);
}

lazy<std::expected<bool, Error>> Session::resetPassword(std::string username)
{
    util::HiddenFromLog resetting;
    auto reset = co_await varnel.resetPassword(std::move(username));
    if (!reset) {
        co_return std::unexpected(Error(reset.error()));
    }
    co_return *reset;
}

lazy<std::expected<bool, Error>> Session::hasAvailableNetworks()
{
    auto networks = co_await varnel.getAvailableNetworks();
    if (!networks) {
        co_return std::unexpected(Error(networks.error()));
    }
    co_return !networks->empty();
}

std::optional<varnel::Account> Session::loadOfflineCredentials()
{
    try {
        auto path = offlineCredentialsPath();
        if (!std::filesystem::exists(path)) {
            return std::nullopt;
        }
        auto user = readJsonInputFile(path).get<varnel::User>();
        return nlohmann::json{{"user", user}}.get<varnel::Account>();
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error loading offline credentials: {}", e.what());
        return std::nullopt;
    }
}

void Session::saveOfflineCredentials(const varnel::User& user)
{
    try {
        util::writeJsonFile(offlineCredentialsPath(), nlohmann::json(user));
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error saving offline credentials: {}", e.what());
    }
}

} // namespace vx7::app::session
