/*
 * Implements the service client. Most operations pack their parameters with makeParams and await
 * one JSON-RPC call to the base address plus a fixed path. toResult turns the reply into a value
 * or an Error, and toListResult does the same for lists with readRecordList or readRecordMap. The
 * user calls send the encrypted client id and its IV from clientCredentials, and the replies of
 * autologin, login and logout reach the log only through loggableReply. Search articles and assets
 * are plain GET requests whose non-200 status becomes an Error, and single sign-on only opens a
 * browser page.
 */
#include "src/app/varnel/varnel.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/app/varnel/jsonrpc.h"
#include "src/app/varnel/loggable_reply.h"
#include "src/app/varnel/record_list.h"
#include "src/platform/platform.h"
#include "src/util/base64.h"
#include "src/util/hidden_from_log.h"
#include "src/util/util.h"

namespace vx7::app::varnel {

namespace {

// url() appends each path directly to the base address; the package and support paths carry an
// extra "vx7" segment.
constexpr std::string_view userPath = "/api/v1/user";
constexpr std::string_view networkPath = "/api/v1/network";
constexpr std::string_view searchPath = "/api/v1/search";
constexpr std::string_view offlinePath = "/api/v1/offline";
constexpr std::string_view packagePath = "/api/vx7/v1/package";
constexpr std::string_view supportPath = "/api/vx7/v1/support";
// Sent as the device type in every user call and in the single sign-on query.
constexpr std::string_view deviceType = "vx7";

// Packs any number of values into the parameter vector of a JSON-RPC call, in argument order, each
// converted by nlohmann::json's constructor. Forwarding keeps rvalues as rvalues, and a nested
// vector becomes a JSON array: makeParams("da") gives ["da"].
template <typename... Args>
std::vector<nlohmann::json> makeParams(Args&&... args)
{
    std::vector<nlohmann::json> params;
    params.reserve(sizeof...(args));
    (params.emplace_back(std::forward<Args>(args)), ...);
    return params;
}

// The value of a reply, or its error; boolean operations succeed without reading the result.
template <typename T>
std::expected<T, Error> toResult(const jsonrpc::Response& response)
{
    if (response.isError()) {
        return std::unexpected(Error(response.error()));
    }
    // For bool operations any reply without an error counts as success, whatever its result holds,
    // so a result of false still gives true.
    if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else {
        // A result that does not fit T throws the library's exception here, out of the co_await,
        // instead of becoming an Error.
        return response.result().get<T>();
    }
}

// A list, read record by record: one bad record is skipped, not the whole list.
template <typename List>
std::expected<List, Error> toListResult(const jsonrpc::Response& response,
                                        List (*read)(const nlohmann::json&, std::string_view), std::string_view name)
{
    if (response.isError()) {
        return std::unexpected(Error(response.error()));
    }
    // read is readRecordList or readRecordMap; it still throws type_error when the result is not
    // the array or object expected, while single bad records are only logged.
    return read(response.result(), name);
}

// Maps a provider to the path segment of its sign-on page. A value outside the enum, such as
// static_cast<SsoProvider>(7), falls past the switch to the empty view, which singleSignOn reports
// as unknown.
std::string_view ssoPathSegment(SsoProvider provider)
{
    switch (provider) {
    case SsoProvider::UniLogin:
        return "uni-login";
    case SsoProvider::Wayf:
        return "wayf";
    case SsoProvider::Facebook:
        return "facebook-mobile/login";
    case SsoProvider::Workspace:
        return "sso/oidc/workspace";
    case SsoProvider::Azure:
        return "sso/oidc/azure";
    }
    return {};
}

// The path before the query stays inside the assets; the query goes out as it is, so neither
// part may hold a control character, which would end the request line.
bool isSafeAssetPath(std::string_view path)
{
    constexpr std::string_view prefix = "/assets/";
    // Control characters are the range below 0x20 plus DEL, and the last check runs over the whole
    // path, query included.
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    // Only the part before the first '?' is checked for the prefix, ".." and '#'; with no '?',
    // find gives npos and substr keeps the whole path.
    auto name = path.substr(0, path.find('?'));
    // Example: "/assets/img/a.png?v=2" passes, while "/assets/../x" and "/img/a.png" fail.
    return name.starts_with(prefix) && name.find("..") == std::string_view::npos
        && name.find('#') == std::string_view::npos && std::none_of(path.begin(), path.end(), isControl);
}

} // namespace

// Splits the encrypted client id into its first 16 bytes, sent as the id, and the next 16, sent as
// the IV, each Base64-encoded.
Varnel::Credentials Varnel::clientCredentials() const
{
    auto encrypted = clientId_.encryptedClientId();
    // subspan needs at least 32 bytes here as a precondition of std::span; any bytes past the 32nd
    // are not sent.
    auto bytes = std::span<const uint8_t>(encrypted);
    return Credentials{util::base64Encode(bytes.subspan(0, 16)), util::base64Encode(bytes.subspan(16, 16))};
}

// Logs in with the client credentials alone, with no user name or password.
lazy<std::expected<Account, Error>> Varnel::autologin()
{
    auto credentials = clientCredentials();
    auto params = makeParams(credentials.id, credentials.iv, deviceType);
    auto response = co_await jsonrpc::call(url(userPath), "autologin", std::move(params));
    SPDLOG_INFO("Autologin reply: {}", loggableReply(response.body()));
    co_return toResult<Account>(response);
}

lazy<std::expected<Account, Error>> Varnel::login(std::string username, std::string password)
{
    // The reply may repeat what was typed, in any of its values: loggableReply withholds them.
    util::HiddenFromLog loggingIn;
    auto credentials = clientCredentials();
    auto params = makeParams(credentials.id, credentials.iv, deviceType, std::move(username),
                                       std::move(password));
    auto response = co_await jsonrpc::call(url(userPath), "login", std::move(params));
    // This line runs while loggingIn still lives, so loggableReply shows every value but an
    // integer error code as "****".
    SPDLOG_INFO("Login response: {}", loggableReply(response.body()));
    co_return toResult<Account>(response);
}

lazy<std::expected<Account, Error>> Varnel::logout()
{
    auto credentials = clientCredentials();
    // Logout also replies with an Account, read the same way as a log-in's.
    auto params = makeParams(credentials.id, credentials.iv, deviceType, true);
    auto response = co_await jsonrpc::call(url(userPath), "logout", std::move(params));
    SPDLOG_INFO("Logout reply: {}", loggableReply(response.body()));
    co_return toResult<Account>(response);
}

lazy<std::expected<bool, Error>> Varnel::resetPassword(std::string username)
{
    // The guard lives for the whole coroutine, so every outside text logged while the reset runs
    // is withheld.
    util::HiddenFromLog resetting;
    auto params = makeParams(deviceType, std::move(username));
    auto response = co_await jsonrpc::call(url(userPath), "resetPassword", std::move(params));
    co_return toResult<bool>(response);
}

lazy<std::expected<std::vector<Company>, Error>> Varnel::getAvailableNetworks()
{
    // Each network that cannot be read as a Company is skipped and logged under the name
    // "getAvailableNetworks".
    auto response = co_await jsonrpc::call(url(networkPath), "getAvailableNetworks", {});
    co_return toListResult(response, readRecordList<Company>, "getAvailableNetworks");
}

lazy<bool> Varnel::singleSignOn(SsoProvider provider)
{
    // Facebook is refused before the path lookup, even though ssoPathSegment has a segment for it.
    if (provider == SsoProvider::Facebook) {
        SPDLOG_INFO("facebook support not implemented yet");
        co_return false;
    }
    auto segment = ssoPathSegment(provider);
    if (segment.empty()) {
        SPDLOG_INFO("Unknown single sign-on provider {}", static_cast<int>(provider));
        co_return false;
    }
    auto credentials = clientCredentials();
    // Standard Base64 can hold '+', '/' and '=', which a query would misread, so the credentials
    // are URL-encoded; Wayf, for instance, gives "/wayf?clientId=…&iv=…&deviceType=vx7".
    auto path = fmt::format("/{}?clientId={}&iv={}&deviceType={}", segment, util::urlEncode(credentials.id),
                            util::urlEncode(credentials.iv), deviceType);
    // true only says the page was handed to the browser, not that anyone signed on.
    co_return co_await platform::launchUrlInBrowser(url(path));
}

lazy<std::expected<SearchResult, Error>> Varnel::search(std::string word, std::vector<std::string> methodIds)
{
    // The third parameter is an empty JSON object, sent as {} rather than null.
    auto params = makeParams(std::move(word), std::move(methodIds), nlohmann::json::object());
    auto response = co_await jsonrpc::call(url(searchPath), "search", std::move(params));
    co_return toResult<SearchResult>(response);
}

lazy<std::expected<WordSuggestions, Error>> Varnel::wordSuggestions(std::string prefix,
                                                                    std::vector<std::string> methodIds)
{
    auto params = makeParams(std::move(prefix), std::move(methodIds), nlohmann::json::object());
    auto response = co_await jsonrpc::call(url(searchPath), "wordSuggestions", std::move(params));
    co_return toResult<WordSuggestions>(response);
}

lazy<std::expected<Suggestions, Error>> Varnel::getSuggestions(std::string methodId, std::string token)
{
    // The method id goes out wrapped in a one-element array, so the parameters read [[methodId],
    // token].
    auto params = makeParams(makeParams(std::move(methodId)), std::move(token));
    auto response = co_await jsonrpc::call(url(searchPath), "getSuggestions", std::move(params));
    co_return toResult<Suggestions>(response);
}

lazy<std::expected<std::map<std::string, OfflineDictionary>, Error>> Varnel::getDictionaries()
{
    auto response = co_await jsonrpc::call(url(offlinePath), "getDictionaries", {});
    // The dictionaries come as an object keyed by member name; each value that cannot be read is
    // skipped and logged by its key.
    co_return toListResult(response, readRecordMap<OfflineDictionary>, "getDictionaries");
}

lazy<std::expected<std::vector<PackageEntry>, Error>> Varnel::getPackage()
{
    // The package is always asked for with the single fixed parameter "da".
    auto params = makeParams("da");
    auto response = co_await jsonrpc::call(url(packagePath), "getPackage", std::move(params));
    co_return toListResult(response, readRecordList<PackageEntry>, "getPackage");
}

lazy<std::expected<bool, Error>> Varnel::submitOfflineLog(nlohmann::json log)
{
    auto params = makeParams(std::move(log));
    auto response = co_await jsonrpc::call(url(offlinePath), "submitOfflineLog", std::move(params));
    if (response.isError()) {
        co_return std::unexpected(Error(response.error()));
    }
    // Only a plain true lets the caller drop the log: a refusal keeps it for the next upload.
    const auto& result = response.result();
    // A result such as "true", 1 or null gives false without throwing, because is_boolean is
    // checked before get<bool>.
    co_return result.is_boolean() && result.get<bool>();
}

lazy<std::expected<bool, Error>> Varnel::requestSupport(std::string name, std::string email, std::string subject,
                                                        std::string message,
                                                        std::map<std::string, std::string> files)
{
    // files is passed as an lvalue, so the map is copied into a JSON object of its names and
    // texts, in key order.
    auto params = makeParams(supportRequestTag, std::move(name), std::move(email), std::move(subject),
                                       std::move(message), files);
    auto response = co_await jsonrpc::call(url(supportPath), "requestSupport", std::move(params));
    co_return toResult<bool>(response);
}

lazy<std::expected<std::vector<uint8_t>, Error>> Varnel::fetchSearchResult(std::string word, std::string methodId,
                                                                           std::string resultMetadata)
{
    // Each query value is URL-encoded, so a '&' or '=' inside a word or the metadata cannot split
    // the query.
    auto path = fmt::format("/vx7/search?word={}&methodId={}&resultMetadata={}", util::urlEncode(word),
                            util::urlEncode(methodId), util::urlEncode(resultMetadata));
    platform::HttpRequest request(url(path), "GET");
    auto response = co_await platform::sendHttpRequest(request);
    // Only status 200 counts as success; any other status becomes an Error built from the
    // response, and the body is not returned.
    if (response.statusCode() != 200) {
        co_return std::unexpected(Error(response));
    }
    co_return response.data();
}

lazy<std::expected<Asset, Error>> Varnel::fetchAsset(std::string path)
{
    // A refused path throws instead of returning an Error, so it never reaches the request below.
    if (!isSafeAssetPath(path)) {
        throw std::invalid_argument("Refused an asset path outside /assets/");
    }
    // For "/assets/a.css" the address is baseUrl_ + "/.." + path, so the ".." step leaves the base
    // address's last segment.
    platform::HttpRequest request(fmt::format("{}/..{}", baseUrl_, path), "GET");
    auto response = co_await platform::sendHttpRequest(request);
    if (response.statusCode() != 200) {
        // The reason phrase comes from the server, so it is logged as an outside text and withheld
        // while a log-in or reset runs.
        SPDLOG_ERROR("{}", fmt::format("HTTP error {}: {}", response.statusCode(),
                                       util::loggableOutsideText(response.reason())));
        co_return std::unexpected(Error(response));
    }
    // The content type is kept with the bytes so the caller knows what it got.
    co_return Asset(response.contentType(), response.data());
}

} // namespace vx7::app::varnel
