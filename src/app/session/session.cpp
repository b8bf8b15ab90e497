#include "src/app/session/session.h"

#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::session {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view onlineText = "ONLINE\n";

std::string apiUrl()
{
    // An empty setting stays empty: only a missing one falls back to the default.
    return platform::getSettingsValue("apiUrl").value_or(std::string(varnel::defaultApiUrl));
}

bool isEmptyLog(const nlohmann::json& log)
{
    return log.is_null() || ((log.is_array() || log.is_object()) && log.empty());
}

varnel::Account builtinOfflineAccount()
{
    varnel::User user(offlineUserId, "offline", "Offline Bruger", "");
    return nlohmann::json{{"user", user}}.get<varnel::Account>();
}

} // namespace

std::filesystem::path offlineCredentialsPath()
{
    return platform::dataDirectory() / "offline" / "offlineCredentials.json";
}

std::filesystem::path knownDictionariesPath()
{
    return platform::dataDirectory() / "offline" / "dictionaries.json";
}

Session::Session(const TerminationFlag& app)
    : clientId(platform::clientIdStore()), varnel(apiUrl(), clientId), offline(app), downloadManager(app),
      accessibilityMonitor(platform::createAccessibilityMonitor([this] { notify(SessionEvent::StateChanged); }))
{
}

Session::~Session()
{
    // Nobody is told anything from here on, and no timer ticks into a half-destroyed session.
    stateListener = nullptr;
    autoDownloadTimer.reset();
    connectivityTimer.reset();
    autologinTimer.reset();
}

bool Session::hasAccessibilityRights()
{
    return accessibilityMonitor->hasAccessibilityRights();
}

void Session::requestAccessibilityRights()
{
    accessibilityMonitor->requestAccessibilityRights();
}

std::vector<std::shared_ptr<Dictionary>> Session::dictionaries() const
{
    std::vector<std::shared_ptr<Dictionary>> list;
    list.reserve(dictionaries_.size());
    for (const auto& [id, dictionary] : dictionaries_) {
        list.push_back(dictionary);
    }
    return list;
}

void Session::notify(SessionEvent event)
{
    if (stateListener) {
        stateListener(event);
    }
}

void Session::setStateListener(StateListener&& listener)
{
    if (&listener != &stateListener) {
        stateListener = std::move(listener);
    }
}

bool Session::stayLoggedIn()
{
    return platform::getSettingsValue("stayLoggedIn") == "true";
}

void Session::setStayLoggedIn(StayLoggedIn stay)
{
    platform::setSettingsValue("stayLoggedIn", stay == StayLoggedIn::Yes ? "true" : "false");
}

lazy<std::expected<bool, Error>> Session::setForcedOfflineByUser(bool forced)
{
    if (forced != forcedOfflineByUser) {
        forcedOfflineByUser = forced;
        notify(SessionEvent::StateChanged);
    }
    co_return co_await checkConnectivity();
}

lazy<std::expected<bool, Error>> Session::checkConnection()
{
    co_return co_await setForcedOfflineByUser(false);
}

lazy<std::expected<bool, Error>> Session::singleSignOn(varnel::SsoProvider provider)
{
    downloadManager.cancelAll();
    setStayLoggedIn(StayLoggedIn::No);
    // Armed before the browser opens, which may hand the completion over at once.
    singleSignOnStarted = platform::now();
    // Whether the browser opened is not the page's concern; no completion is awaited without it.
    bool opened = co_await varnel.singleSignOn(provider);
    if (!opened) {
        singleSignOnStarted.reset();
    }
    co_return true;
}

bool Session::singleSignOnWaits()
{
    if (!singleSignOnStarted) {
        return false;
    }
    auto now = platform::now();
    if (now >= *singleSignOnStarted && now - *singleSignOnStarted <= singleSignOnWaitSeconds) {
        return true;
    }
    singleSignOnStarted.reset();
    return false;
}

bool Session::completeSingleSignOn()
{
    // A hand-over that came before the person finished finds nobody signed in: the person's own
    // one still completes the sign-on.
    if (!singleSignOnStarted || !account_.isLoggedIn()) {
        return false;
    }
    singleSignOnStarted.reset();
    return true;
}

lazy<bool> Session::probe()
{
    bool reached = false;
    platform::HttpRequest request(probeUrl, "GET");
    // Only the short online text counts; nothing longer is worth reading. A service that stays
    // silent, or drips, is not reached, and the person hears so soon.
    request.setMaxResponseSize(64 * 1024);
    request.limitAsServiceCall();
    try {
        auto response = co_await platform::sendHttpRequest(request);
        if (response.statusCode() == 200) {
            const auto& body = response.data();
            reached = std::string_view(reinterpret_cast<const char*>(body.data()), body.size()) == onlineText;
        } else {
            SPDLOG_ERROR("HTTP error {} ({})", response.statusCode(), util::loggableOutsideText(response.reason()));
        }
    } catch (const std::exception& e) {
        SPDLOG_ERROR("polling failed with error : {}.", e.what());
    }
    co_return reached;
}

lazy<bool> Session::checkConnectivity()
{
    if (forcedOfflineByUser) {
        if (online) {
            online = false;
            notify(SessionEvent::StateChanged);
        }
        co_return online;
    }
    bool reached = co_await probe();
    if (reached == online) {
        co_return online;
    }
    online = reached;
    SPDLOG_INFO("Online state changed to {}", online);
    notify(SessionEvent::StateChanged);
    if (!online) {
        co_return online;
    }
    co_await loginWithSavedCredentials();
    co_await autologin();
    if (account_.isLoggedIn()) {
        auto log = co_await searchLogger.getLog();
        if (!isEmptyLog(log) && co_await submitOfflineLog(log)) {
            searchLogger.clear();
        }
    }
    co_return online;
}

lazy<bool> Session::run()
{
    try {
        co_await offline.loadDictionaries();
        if (co_await checkConnectivity()) {
            if (stayLoggedIn()) {
                co_await loginWithSavedCredentials();
            }
        } else {
            auto saved = loadOfflineCredentials();
            account_ = saved ? std::move(*saved) : builtinOfflineAccount();
            co_await populateDictionaries();
            co_await autoDownloadDictionaries();
        }
    } catch (const std::system_error& e) {
        SPDLOG_INFO("Error during initialization of session. Error Code: {} - Message: {}", e.code().value(),
                    e.what());
    } catch (const std::exception& e) {
        SPDLOG_INFO("Error during initialization of session: {}", e.what());
    }
    autologinTimer = platform::createPeriodicTimer(600s, [this] { startPeriodic(autologin(), "Periodic autologin"); });
    connectivityTimer = platform::createPeriodicTimer(
        60s, [this] { startPeriodic(checkConnectivity(), "Periodic connectivity check"); });
    autoDownloadTimer = platform::createPeriodicTimer(
        86400s, [this] { startPeriodic(autoDownloadDictionaries(), "Auto download of dictionaries"); });
    co_return true;
}

void Session::startPeriodic(lazy<bool> task, std::string_view what)
{
    detach(withErrorHandler(std::move(task), [what](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            SPDLOG_ERROR("{} failed with exception: {}", what, e.what());
        } catch (...) {
            SPDLOG_ERROR("{} failed with unknown exception", what);
        }
        return false;
    }));
}

} // namespace vx7::app::session
