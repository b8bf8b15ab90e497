#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/offline/dictionary.h"
#include "src/app/offline/download_manager.h"
#include "src/app/offline/offline.h"
#include "src/app/session/article.h"
#include "src/app/session/error.h"
#include "src/app/session/search_logger.h"
#include "src/app/session/search_results.h"
#include "src/app/varnel/varnel.h"
#include "src/platform/platform_objects.h"
#include "src/util/client_id.h"
#include "src/util/lazy.h"

namespace vx7::app {
class TerminationFlag;
}

namespace vx7::app::session {

// What the state listener is told; the frontend maps the values to page events. The last two
// are the frontend's own: a single sign-on hand-over, and the show hot key bringing the window
// forward.
enum class SessionEvent : int { StateChanged = 0, DictionariesChanged = 1, SsoRedirect = 2, ShowSearch = 3 };
using StateListener = std::function<void(SessionEvent)>;
// Whether a log-in is to be remembered ("stayLoggedIn").
enum class StayLoggedIn : int32_t { Yes = 0, No = 1 };
// Who answers a look-up: the service while online and the downloaded dictionaries while offline
// (Current); the downloaded dictionaries whatever the state (Downloaded); or the downloaded
// dictionaries in place of the service, which was asked the same and is slow or failed
// (Fallback): such a search is no offline search, so the search log does not count it.
enum class LookUpSource { Current, Downloaded, Fallback };

// The fixed address whose answer tells whether the service can be reached.
inline constexpr std::string_view probeUrl = "https://www.valmerik.com/poll.txt";
// The user known while offline when no log-in was saved.
inline constexpr int offlineUserId = 809258;
// How long a single sign-on started here waits for the browser to hand its completion over.
inline constexpr std::uint64_t singleSignOnWaitSeconds = 600;

// The user's session: the service client, the offline store, the download queue and the search
// log, the signed-in account, the online state and the lists of dictionaries and methods; every
// change is told to one listener. Runs on the main thread only; neither copied nor moved, since
// timers and tasks refer to it by address.
class Session {
public:
    using DictionaryMap = std::map<std::string, std::shared_ptr<Dictionary>>;
    using MethodMap = std::map<std::string, std::shared_ptr<DictionaryMethod>>;

    explicit Session(const TerminationFlag& app);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Start-up and periodic work.
    lazy<bool> run();
    lazy<bool> checkConnectivity();
    lazy<std::expected<bool, Error>> checkConnection();

    // State.
    const varnel::Account& account() const { return account_; }
    bool isOnline() const { return online; }
    bool isForcedOfflineByUser() const { return forcedOfflineByUser; }
    bool hasAccessibilityRights();
    void requestAccessibilityRights();
    // The known dictionaries in ascending id order, shared with the session's list.
    std::vector<std::shared_ptr<Dictionary>> dictionaries() const;
    void notify(SessionEvent event);
    void setStateListener(StateListener&& listener);
    bool stayLoggedIn();
    void setStayLoggedIn(StayLoggedIn stay);
    lazy<std::expected<bool, Error>> setForcedOfflineByUser(bool forced);
    lazy<std::expected<bool, Error>> singleSignOn(varnel::SsoProvider provider);
    // Whether a single sign-on hand-over is acted on: a sign-on started here waits, within
    // singleSignOnWaitSeconds of its start. Any web page can send one, early or late.
    bool singleSignOnWaits();
    // After the automatic log-in of a hand-over: true, once, when an account is signed in, which
    // ends the sign-on; otherwise it waits on for the next hand-over.
    bool completeSingleSignOn();

    // Account.
    lazy<bool> autologin();
    lazy<std::expected<varnel::Account, Error>> login(std::string username, std::string password, StayLoggedIn stay);
    lazy<bool> loginWithSavedCredentials();
    lazy<std::expected<varnel::Account, Error>> logout();
    lazy<std::expected<bool, Error>> resetPassword(std::string username);
    lazy<std::expected<bool, Error>> hasAvailableNetworks();
    std::optional<varnel::Account> loadOfflineCredentials();
    void saveOfflineCredentials(const varnel::User& user);

    // Dictionary lists.
    lazy<bool> populateDictionaries();
    void clearDictionaries();

    // Downloads.
    lazy<bool> autoDownloadDictionaries();
    lazy<void> downloadInBackground(std::string url, std::string dictionaryId, int revision);
    lazy<bool> startDictionariesDownload(std::vector<std::string> dictionaryIds);
    lazy<bool> removeDictionary(std::string dictionaryId);
    lazy<bool> submitOfflineLog(nlohmann::json log);

    // Searching, articles and assets.
    lazy<std::expected<SearchResults, Error>> search(std::string word, std::vector<std::string> methodIds,
                                                     LookUpSource source = LookUpSource::Current);
    // The downloaded dictionaries answer for a token of an offline search, online too.
    lazy<std::expected<std::vector<std::string>, Error>> getSuggestions(std::string methodId, std::string token);
    lazy<std::expected<std::vector<std::pair<std::string, std::string>>, Error>>
    wordSuggestions(std::string prefix, std::vector<std::string> methodIds,
                    LookUpSource source = LookUpSource::Current);
    lazy<std::expected<Article, Error>> getArticle(std::string methodId, std::string data, std::string token);
    // An asset that neither side has is an error (2700), offline as online.
    lazy<std::expected<Asset, Error>> fetchAsset(std::string path, LookUpSource source = LookUpSource::Current);

    lazy<std::expected<bool, Error>> requestSupport(std::string name, std::string email, std::string subject,
                                                    std::string message, bool attachLog);

    // Logs the failure of a background download.
    static void backgroundDownloadFailed(std::exception_ptr error);

private:
    // Keeps a signed-in account, announces it and brings the dictionary lists and downloads up to date.
    lazy<void> takeAccount(varnel::Account account);
    lazy<bool> populateOnlineDictionaries(DictionaryMap& dictionaries, MethodMap& methods);
    void populateDictionariesFromPackages(const std::vector<varnel::PackageEntry>& packages,
                                          DictionaryMap& dictionaries, MethodMap& methods);
    void populateDictionariesFromLastKnown(const std::vector<std::shared_ptr<Dictionary>>& known,
                                           DictionaryMap& dictionaries, MethodMap& methods);
    lazy<bool> populateOfflineDictionaries(DictionaryMap& dictionaries, MethodMap& methods);
    lazy<bool> populateOfflineInfo(DictionaryMap& dictionaries);
    std::vector<std::shared_ptr<Dictionary>> loadLastKnownDictionariesFromDisk();
    void saveKnownDictionariesToDisk();
    std::map<std::string, std::set<std::string>> loadDictionaryTags();
    void saveDictionaryTags();
    std::map<std::string, std::vector<std::string>> loadMethodTags();
    void saveMethodTags();

    lazy<bool> probe();
    void startPeriodic(lazy<bool> task, std::string_view what);

    MethodMap methods_;
    DictionaryMap dictionaries_;
    util::ClientId clientId;
    varnel::Account account_;
    varnel::Varnel varnel;
    offline::Offline offline;
    offline::DownloadManager downloadManager;
    std::unique_ptr<platform::AccessibilityMonitor> accessibilityMonitor;
    SearchLogger searchLogger;
    std::unique_ptr<platform::PeriodicTimer> autologinTimer;
    std::unique_ptr<platform::PeriodicTimer> connectivityTimer;
    std::unique_ptr<platform::PeriodicTimer> autoDownloadTimer;
    StateListener stateListener;
    bool online = false;
    bool forcedOfflineByUser = false;
    // When the single sign-on that waits for its hand-over was started (platform time).
    std::optional<std::uint64_t> singleSignOnStarted;
    // Automatic log-ins overlap (the periodic one, sign-on hand-overs): the answer of one that
    // started before the newest answer taken is older news.
    std::uint64_t autologinsStarted = 0;
    std::uint64_t newestAutologinTaken = 0;
};

// Files of the session: the saved offline user and the last known dictionary list.
std::filesystem::path offlineCredentialsPath();
std::filesystem::path knownDictionariesPath();

} // namespace vx7::app::session
