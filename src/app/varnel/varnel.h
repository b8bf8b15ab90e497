#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/varnel/account.h"
#include "src/app/varnel/asset.h"
#include "src/app/varnel/company.h"
#include "src/app/varnel/error.h"
#include "src/app/varnel/offline_dictionary.h"
#include "src/app/varnel/package_entry.h"
#include "src/app/varnel/search_result.h"
#include "src/app/varnel/suggestions.h"
#include "src/app/varnel/word_suggestions.h"
#include "src/util/client_id.h"
#include "src/util/lazy.h"

namespace vx7::app::varnel {

// The single sign-on providers, by the number the page sends.
enum class SsoProvider : int { UniLogin = 0, Wayf = 1, Facebook = 2, Workspace = 3, Azure = 4 };

// The base address of the service when the setting "apiUrl" names none.
inline constexpr std::string_view defaultApiUrl = "https://www.valmerik.com/da";
// The first parameter of every support request; the service expects exactly this text.
inline constexpr std::string_view supportRequestTag = "vx7-desktop-support";

// The client of the online dictionary service. Each operation is one request, awaited on the
// main thread; the service's refusals come back as Error values, every other failure (transfer,
// HTTP status of a JSON-RPC call, malformed reply) as an exception at the co_await. The client
// must outlive every task it made.
class Varnel {
public:
    Varnel(std::string_view baseUrl, util::ClientId clientId) : baseUrl_(baseUrl), clientId_(clientId) {}
    Varnel(const Varnel&) = delete;
    Varnel& operator=(const Varnel&) = delete;

    // The base address followed directly by the path.
    std::string url(std::string_view path) const { return baseUrl_ + std::string(path); }

    lazy<std::expected<Account, Error>> autologin();
    lazy<std::expected<Account, Error>> login(std::string username, std::string password);
    lazy<std::expected<Account, Error>> logout();
    lazy<std::expected<bool, Error>> resetPassword(std::string username);
    lazy<std::expected<std::vector<Company>, Error>> getAvailableNetworks();
    // Opens the provider's sign-on page in the browser; false when nothing was opened.
    lazy<bool> singleSignOn(SsoProvider provider);

    lazy<std::expected<SearchResult, Error>> search(std::string word, std::vector<std::string> methodIds);
    lazy<std::expected<WordSuggestions, Error>> wordSuggestions(std::string prefix,
                                                                std::vector<std::string> methodIds);
    lazy<std::expected<Suggestions, Error>> getSuggestions(std::string methodId, std::string token);
    lazy<std::expected<std::map<std::string, OfflineDictionary>, Error>> getDictionaries();
    lazy<std::expected<std::vector<PackageEntry>, Error>> getPackage();
    lazy<std::expected<bool, Error>> submitOfflineLog(nlohmann::json log);
    lazy<std::expected<bool, Error>> requestSupport(std::string name, std::string email, std::string subject,
                                                    std::string message, std::map<std::string, std::string> files);

    // The article of an online hit, as HTML bytes.
    lazy<std::expected<std::vector<uint8_t>, Error>> fetchSearchResult(std::string word, std::string methodId,
                                                                       std::string resultMetadata);
    // A file under "/assets/" beside the base address. Throws std::invalid_argument, before any
    // request, for a path outside "/assets/" or one that carries "..", "?", "#" or control characters.
    lazy<std::expected<Asset, Error>> fetchAsset(std::string path);

private:
    // The encrypted client id and its IV, each in standard Base64.
    struct Credentials {
        std::string id;
        std::string iv;
    };
    Credentials clientCredentials() const;

    std::string baseUrl_;
    util::ClientId clientId_;
};

} // namespace vx7::app::varnel
