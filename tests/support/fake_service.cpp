/*
 * Runs a fake JSON-RPC service behind a loopback HTTP server for tests. Each incoming request is
 * recorded, added to the request log and, if its name is held, blocked until released or until the
 * service stops. It is then answered by the first that applies: a scripted reply, a responder, the
 * refusal from parsing, a default RPC reply built from the in-memory users, accounts, networks,
 * dictionaries and articles, or a served file. The server callback turns each ServiceReply into a
 * dropped connection, a redirect, a truncated body, a paced body or plain content. One mutex
 * guards all state; arrived_ wakes request waiters, and released_ wakes held and paced handlers on
 * release or stop.
 */
#include "tests/support/fake_service.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "src/app/varnel/varnel.h"
#include "src/util/base64.h"
#include "src/util/client_id.h"
#include "tests/support/service_http_server.h"

namespace vx7::testing {

namespace {

using nlohmann::json;

// Each RPC method the fake knows, with the path under apiPath it must be posted to; parseRpc
// refuses any other method, or a known method posted to another path, with -32601.
const std::map<std::string, std::string, std::less<>> rpcPaths = {
    {"autologin", "/api/v1/user"},
    {"login", "/api/v1/user"},
    {"logout", "/api/v1/user"},
    {"resetPassword", "/api/v1/user"},
    {"getAvailableNetworks", "/api/v1/network"},
    {"search", "/api/v1/search"},
    {"wordSuggestions", "/api/v1/search"},
    {"getSuggestions", "/api/v1/search"},
    {"getDictionaries", "/api/v1/offline"},
    {"submitOfflineLog", "/api/v1/offline"},
    {"getPackage", "/api/vx7/v1/package"},
    {"requestSupport", "/api/vx7/v1/support"},
};

// These session methods must carry the encrypted client id as params[0] (ciphertext) and params[1]
// (IV), with "vx7" at params[2].
bool carriesClientId(std::string_view method)
{
    return method == "autologin" || method == "login" || method == "logout";
}

// The data takes the form {"validationErrors": {field: {rule: message}}}, for example field
// "password" with rule "credentials".
ServiceReply validationError(std::string_view field, std::string_view rule, std::string_view message)
{
    return ServiceReply::error(20000, "Invalid input", {{"validationErrors", {{field, {{rule, message}}}}}});
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    // Each byte passes through unsigned char, because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The path with "." and ".." segments resolved, as an address is normalised before it is sent.
std::string withoutDotSegments(std::string_view path)
{
    std::vector<std::string_view> segments;
    // Starting at 1 skips the leading '/'. The loop runs while start <= size, so a trailing '/'
    // yields one empty last segment and is kept: "/a/" gives "/a/", and "/a/./b/../c" gives
    // "/a/c".
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        auto segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../x" becomes "/x".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (auto segment : segments) {
        out += '/';
        out += segment;
    }
    // A path ending in "/.." or "/." names a directory, so the slash stays: "/a/b/.." becomes
    // "/a/".
    if (path.ends_with("/..") || path.ends_with("/.")) {
        out += '/';
    }
    // When every segment cancels out, as in "/a/..", the path becomes the root "/".
    return out.empty() ? "/" : out;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only when two hex digits follow, so "a%2Fb" gives "a/b", while a lone or short
        // '%' is copied unchanged; '+' is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> decryptClientId(const json& idText, const json& ivText)
{
    if (!idText.is_string() || !ivText.is_string()) {
        return std::nullopt;
    }
    auto id = util::base64Decode(idText.get<std::string>());
    auto iv = util::base64Decode(ivText.get<std::string>());
    // Both values must decode to exactly one 16-byte block; anything else is treated as no client
    // id.
    if (id.size() != 16 || iv.size() != 16) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    // The buffer is twice the block size, leaving room for whatever EVP_DecryptUpdate and
    // EVP_DecryptFinal_ex write.
    std::array<uint8_t, 32> out{};
    int written = 0;
    int last = 0;
    // AES-128-CBC with util::defaultClientIdKey and the sent IV, with padding off, so exactly 16
    // bytes must come out; any failed call gives nullopt.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, util::defaultClientIdKey.data(), iv.data()) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1
        || EVP_DecryptUpdate(context.get(), out.data(), &written, id.data(), 16) != 1
        || EVP_DecryptFinal_ex(context.get(), out.data() + written, &last) != 1 || written + last != 16) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> clientId{};
    std::copy_n(out.begin(), 16, clientId.begin());
    return clientId;
}

ServiceRequest recordOf(const httplib::Request& request)
{
    ServiceRequest recorded;
    recorded.method = request.method;
    recorded.target = request.target;
    // The target stays as sent, but the path has dot segments resolved, so lookups and named()
    // match what a normalising client would request.
    recorded.path = withoutDotSegments(request.path);
    for (const auto& [name, value] : request.params) {
        recorded.query.emplace(name, value);
    }
    for (const auto& [name, value] : request.headers) {
        // Header names are stored lowercased, which makes header() lookups case-insensitive.
        recorded.headers.emplace(lowerCase(name), value);
    }
    // rpcMethod, params and clientId stay empty here; parseRpc fills them for RPC posts.
    recorded.body = request.body;
    return recorded;
}

} // namespace

std::string ServiceRequest::header(std::string_view name) const
{
    auto it = headers.find(lowerCase(name));
    // A missing header and an empty header both give an empty string.
    return it == headers.end() ? std::string() : it->second;
}

ServiceReply ServiceReply::result(const json& result)
{
    // The id is always 1, the only id parseRpc accepts. With error_handler_t::replace, invalid
    // UTF-8 is replaced instead of making dump throw.
    return ServiceReply{.body = json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump(
                            -1, ' ', false, json::error_handler_t::replace)};
}

ServiceReply ServiceReply::error(int code, std::string_view message, const json& data)
{
    json error = {{"code", code}, {"message", message}};
    // A null data value leaves the "data" member out of the error object.
    if (!data.is_null()) {
        error["data"] = data;
    }
    return ServiceReply{.body = json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", error}}.dump(
                            -1, ' ', false, json::error_handler_t::replace)};
}

ServiceReply ServiceReply::raw(int status, std::string_view reason, std::string_view body,
                               std::string_view contentType)
{
    return ServiceReply{.status = status,
                        .reason = std::string(reason),
                        .contentType = std::string(contentType),
                        .body = std::string(body)};
}

ServiceReply ServiceReply::dropped()
{
    // The server callback closes the connection without sending any response.
    return ServiceReply{.drop = true};
}

ServiceReply ServiceReply::redirect(int status, std::string_view location)
{
    // The empty content type and empty body send the callback down its plain-body branch, with
    // only the status and Location header.
    return ServiceReply{.status = status, .contentType = "", .location = std::string(location)};
}

ServiceReply ServiceReply::cut(std::string_view body, std::size_t sentBytes, std::string_view contentType)
{
    // The full length of body is announced, but only its first sentBytes bytes are sent.
    return ServiceReply{.contentType = std::string(contentType), .body = std::string(body), .sentBytes = sentBytes};
}

ServiceReply ServiceReply::dripped(std::string_view body, std::chrono::milliseconds interval,
                                   std::string_view contentType)
{
    return ServiceReply{.contentType = std::string(contentType), .body = std::string(body), .dripInterval = interval};
}

FakeService::FakeService()
{
    // Runs on the server's threads, so every piece of shared state it reaches through answer is
    // taken under mutex_.
    server_ = std::make_unique<ServiceHttpServer>([this](const httplib::Request& request, httplib::Response& response) {
        auto recorded = recordOf(request);
        auto reply = answer(recorded);
        if (reply.drop) {
            ServiceHttpServer::dropConnection();
            return;
        }
        response.status = reply.status;
        if (!reply.location.empty()) {
            response.set_header("Location", reply.location);
        }
        if (!reply.reason.empty()) {
            ServiceHttpServer::setReason(reply.reason);
        }
        // A paced reply announces the full length, then each provider call waits one interval and
        // writes a single byte at offset. wait_for returns true once stopping_ is set, and
        // returning false then aborts the transfer.
        if (reply.dripInterval) {
            auto provide = [this, body = reply.body, interval = *reply.dripInterval](std::size_t offset, std::size_t,
                                                                                    httplib::DataSink& sink) {
                // Paced, and cut short when the service ends.
                std::unique_lock lock(mutex_);
                if (released_.wait_for(lock, interval, [this] { return stopping_; })) {
                    return false;
                }
                lock.unlock();
                return sink.write(body.data() + offset, 1);
            };
            response.set_content_provider(reply.body.size(), reply.contentType, std::move(provide));
        } else if (reply.sentBytes && *reply.sentBytes < reply.body.size()) {
            auto sent = reply.body.substr(0, *reply.sentBytes);
            response.set_content_provider(reply.body.size(), reply.contentType,
                                          [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // Returning false breaks the connection off.
                                              if (offset < sent.size()) {
                                                  sink.write(sent.data() + offset, sent.size() - offset);
                                              }
                                              return offset < sent.size();
                                          });
        } else if (reply.contentType.empty()) {
            // The body is assigned directly rather than through set_content, so no content type is
            // given with it.
            response.body = reply.body;
        } else {
            response.set_content(reply.body, reply.contentType);
        }
    });
}

FakeService::~FakeService()
{
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock and then notified, so held requests and paced bodies
        // stop waiting before the server is torn down.
        stopping_ = true;
    }
    released_.notify_all();
    server_.reset();
}

int FakeService::port() const
{
    return server_->port();
}

std::string FakeService::origin() const
{
    return fmt::format("http://127.0.0.1:{}", port());
}

std::string FakeService::apiUrl() const
{
    return origin() + std::string(apiPath);
}

void FakeService::addUser(std::string username, std::string password, json account)
{
    std::lock_guard lock(mutex_);
    // Replaces any earlier user of the same name.
    users_[std::move(username)] = User{std::move(password), std::move(account)};
}

bool FakeService::completeSingleSignOn(std::string_view pageUrl, json account)
{
    // Reads one value from the query of the page URL and percent-decodes it; a missing key gives
    // null, which decryptClientId rejects.
    auto queryValue = [&](std::string_view key) -> json {
        // The query starts at '?', or is empty when the URL has none.
        auto query = pageUrl.substr(std::min(pageUrl.find('?'), pageUrl.size()));
        auto at = query.find(std::string(key) + "=");
        // The key must follow '?' or '&', so "xclientId=" does not count. at is at least 1 here,
        // because a non-empty query begins with '?'.
        if (at == std::string_view::npos || (query[at - 1] != '?' && query[at - 1] != '&')) {
            return nullptr;
        }
        auto value = query.substr(at + key.size() + 1);
        return percentDecoded(value.substr(0, value.find('&')));
    };
    auto clientId = decryptClientId(queryValue("clientId"), queryValue("iv"));
    if (!clientId) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Binds the account to the decrypted client id, so a later autologin from that client returns
    // it.
    accounts_[*clientId] = std::move(account);
    return true;
}

json FakeService::accountOf(std::span<const uint8_t, 16> clientId) const
{
    ClientKey key{};
    std::copy(clientId.begin(), clientId.end(), key.begin());
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(key);
    // An unknown client id gives an empty object, the same reply autologin gives.
    return it == accounts_.end() ? json::object() : it->second;
}

void FakeService::setNetworks(json companies)
{
    std::lock_guard lock(mutex_);
    // Returned unchanged by getAvailableNetworks.
    networks_ = std::move(companies);
}

void FakeService::addArticle(std::string word, std::string methodId, std::string html)
{
    std::lock_guard lock(mutex_);
    // Keyed by word and method id; search, both suggestion methods and the GET article path read
    // from this.
    articles_[{std::move(word), std::move(methodId)}] = std::move(html);
}

void FakeService::serve(std::string path, std::string body, std::string contentType)
{
    std::lock_guard lock(mutex_);
    files_[std::move(path)] = {std::move(body), std::move(contentType)};
}

std::string FakeService::addDictionary(std::string dictId, int revision, std::string file, bool autoDownload)
{
    // For example, dictionary "d1" at revision 3 is served at "/files/d1/3.dat". A later call for
    // the same id replaces the entry, while the earlier file stays served.
    auto path = fmt::format("/files/{}/{}.dat", dictId, revision);
    serve(path, std::move(file));
    auto url = origin() + path;
    std::lock_guard lock(mutex_);
    dictionaries_[dictId] = {{"dict-id", dictId}, {"url", url}, {"revision", revision}, {"auto-download", autoDownload}};
    return url;
}

void FakeService::script(std::string name, ServiceReply reply)
{
    std::lock_guard lock(mutex_);
    // A scripted reply takes precedence over a responder and over a parse refusal.
    scripts_[std::move(name)] = std::move(reply);
}

void FakeService::respond(std::string name, Responder responder)
{
    std::lock_guard lock(mutex_);
    // The responder is called for each request of that name, but only when parseRpc did not refuse
    // it.
    responders_[std::move(name)] = std::move(responder);
}

void FakeService::clearScript(const std::string& name)
{
    std::lock_guard lock(mutex_);
    scripts_.erase(name);
    responders_.erase(name);
}

void FakeService::hold(std::string name)
{
    std::lock_guard lock(mutex_);
    // Requests with this name wait in waitWhileHeld; holding the everything name holds every
    // request.
    held_.insert(std::move(name));
}

void FakeService::release(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        held_.erase(name);
    }
    released_.notify_all();
}

std::size_t FakeService::heldCount() const
{
    std::lock_guard lock(mutex_);
    // Counts requests blocked right now, not the number of held names.
    return waiting_;
}

std::vector<ServiceRequest> FakeService::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

namespace {

bool named(const ServiceRequest& request, std::string_view name)
{
    // RPC requests match by method name, and all others by normalised path. parseRpc sets the
    // method before checking it against rpcPaths, so an unknown method is still matched by its
    // name.
    return request.rpcMethod == name || (request.rpcMethod.empty() && request.path == name);
}

} // namespace

std::vector<ServiceRequest> FakeService::requests(std::string_view name) const
{
    std::vector<ServiceRequest> matching;
    for (auto& request : requests()) {
        if (named(request, name)) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

bool FakeService::waitForRequests(std::string_view name, std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate recounts all matching requests on each wake, and answer notifies after every
    // new record.
    return arrived_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                      [&](const auto& request) { return named(request, name); }))
               >= count;
    });
}

void FakeService::waitWhileHeld(const std::string& name)
{
    std::unique_lock lock(mutex_);
    // waiting_ counts the request for as long as it blocks, which is what heldCount reports.
    ++waiting_;
    // Returns at once unless this name or the everything name is held; stopping_ ends the wait in
    // any case.
    released_.wait(lock, [&] { return stopping_ || (!held_.contains(name) && !held_.contains(std::string(everything))); });
    --waiting_;
}

ServiceReply FakeService::answer(ServiceRequest& request)
{
    // Only POSTs below apiPath + "/api/" are parsed as RPC; every other request is named by its
    // path.
    bool isRpc = request.method == "POST" && request.path.starts_with(std::string(apiPath) + "/api/");
    auto refusal = isRpc ? parseRpc(request) : std::nullopt;
    auto name = request.rpcMethod.empty() ? request.path : request.rpcMethod;
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before any hold, so a test can see it arrive while it is
        // blocked; the record already carries the parse results.
        requests_.push_back(request);
    }
    arrived_.notify_all();
    waitWhileHeld(name);
    std::unique_lock lock(mutex_);
    // The lock taken here stays held through the default replies, which read and change the
    // accounts and other state.
    if (auto scripted = scripts_.find(name); scripted != scripts_.end()) {
        return scripted->second;
    }
    if (auto responder = responders_.find(name); responder != responders_.end() && !refusal) {
        auto respond = responder->second;
        // The responder runs without the service lock held, so it may call methods that take it.
        lock.unlock();
        return respond(request);
    }
    if (refusal) {
        return *refusal;
    }
    if (isRpc) {
        return defaultRpcReply(request);
    }
    if (request.method != "GET") {
        // A non-RPC request other than GET gets 405 with an empty body.
        return ServiceReply::raw(405, "", "");
    }
    return defaultGetReply(request);
}

// Reads the JSON-RPC request into the record; the service's refusal when it is malformed.
std::optional<ServiceReply> FakeService::parseRpc(ServiceRequest& request)
{
    // Parses without exceptions; malformed JSON gives a discarded value instead.
    auto body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        return ServiceReply::error(-32700, "Parse error");
    }
    // The envelope must be an object with jsonrpc "2.0", an id of exactly 1, a string method and
    // an array of params.
    if (!body.is_object() || body.value("jsonrpc", json()) != "2.0" || body.value("id", json()) != 1
        || !body.value("method", json()).is_string() || !body.value("params", json()).is_array()) {
        return ServiceReply::error(-32600, "Invalid Request");
    }
    request.rpcMethod = body["method"].get<std::string>();
    request.params = body["params"];
    auto path = rpcPaths.find(request.rpcMethod);
    // For example, "search" posted to apiPath + "/api/v1/user" is refused, even though both the
    // method and the path are known.
    if (path == rpcPaths.end() || request.path != std::string(apiPath) + path->second) {
        return ServiceReply::error(-32601, "Method not found");
    }
    if (carriesClientId(request.rpcMethod)) {
        const auto& params = request.params;
        // The client id is decrypted only when params[2] is "vx7"; otherwise clientId stays empty
        // and the validation error follows.
        if (params.size() >= 3 && params[2] == "vx7") {
            request.clientId = decryptClientId(params[0], params[1]);
        }
        if (!request.clientId) {
            return validationError("clientId", "invalid", "The client id is not valid");
        }
    }
    return std::nullopt;
}

ServiceReply FakeService::defaultRpcReply(const ServiceRequest& request)
{
    const auto& method = request.rpcMethod;
    const auto& params = request.params;
    if (method == "autologin") {
        // Dereferencing clientId is safe for the session methods, because parseRpc refuses them
        // without one.
        auto account = accounts_.find(*request.clientId);
        return ServiceReply::result(account == accounts_.end() ? json::object() : account->second);
    }
    if (method == "login") {
        // Login takes five params, with the username at [3] and the password at [4]; any other
        // shape counts as wrong credentials.
        auto user = params.size() == 5 && params[3].is_string() ? users_.find(params[3].get<std::string>())
                                                                  : users_.end();
        if (user == users_.end() || params[4] != user->second.password) {
            return validationError("password", "credentials", "Wrong username or password");
        }
        // Binds the user's account to the client id, so a later autologin returns it.
        accounts_[*request.clientId] = user->second.account;
        return ServiceReply::result(user->second.account);
    }
    if (method == "logout") {
        // Logout needs four params, with true at [3].
        if (params.size() != 4 || params[3] != true) {
            return ServiceReply::error(-32602, "Invalid params");
        }
        accounts_.erase(*request.clientId);
        return ServiceReply::result(json::object());
    }
    if (method == "getAvailableNetworks") {
        return ServiceReply::result(networks_);
    }
    if (method == "getDictionaries") {
        return ServiceReply::result(dictionaries_);
    }
    if (method == "search") {
        return searchReply(params);
    }
    if (method == "wordSuggestions") {
        return wordSuggestionsReply(params);
    }
    if (method == "getSuggestions") {
        return suggestionsReply(params);
    }
    if (method == "getPackage") {
        return ServiceReply::result(json::array());
    }
    // A support request must have app::varnel::supportRequestTag as its first param.
    if (method == "requestSupport" && (params.empty() || params[0] != app::varnel::supportRequestTag)) {
        return ServiceReply::error(-32602, "Invalid params");
    }
    // resetPassword, submitOfflineLog, requestSupport
    return ServiceReply::result(true);
}

// [word, [methodId...], {}]: the methods with an article for the word; the word is the metadata
// that "getSuggestions" receives back.
ServiceReply FakeService::searchReply(const json& params) const
{
    if (params.size() != 3 || !params[0].is_string() || !params[1].is_array()) {
        return ServiceReply::error(-32602, "Invalid params");
    }
    const auto word = params[0].get<std::string>();
    json exact = json::object();
    for (const auto& methodId : params[1]) {
        // With the article ("cat", "m1") and params ["cat", ["m1", "m2"], {}], the result is
        // {"exact": {"m1": "cat"}, "resultMetadata": "cat"}; the third param is never read.
        if (methodId.is_string() && articles_.contains({word, methodId.get<std::string>()})) {
            exact[methodId.get<std::string>()] = word;
        }
    }
    return ServiceReply::result({{"exact", exact}, {"resultMetadata", word}});
}

// [prefix, [methodId...], {}]: the first ten words, in order, that begin with the prefix (ASCII
// letters in any case), each with the methods that have it.
ServiceReply FakeService::wordSuggestionsReply(const json& params) const
{
    if (params.size() != 3 || !params[0].is_string() || !params[1].is_array()) {
        return ServiceReply::error(-32602, "Invalid params");
    }
    // Only the comparison is lowercased, so "Ca" matches "cat" and "Cab", and each word is
    // returned as stored.
    const auto prefix = lowerCase(params[0].get<std::string>());
    std::map<std::string, json> found;
    for (const auto& [key, html] : articles_) {
        const auto& [word, methodId] = key;
        if (!lowerCase(word).starts_with(prefix) || std::find(params[1].begin(), params[1].end(), methodId) == params[1].end()) {
            continue;
        }
        // After ten distinct words, new words are skipped, but words already found can still gain
        // methods.
        if (!found.contains(word) && found.size() == 10) {
            continue;
        }
        found[word].push_back(methodId);
    }
    json completions = json::array();
    // found is ordered by word, so the completions come out sorted by word.
    for (const auto& [word, methodIds] : found) {
        completions.push_back({{"word", word}, {"methodIds", methodIds}, {"type", "prefix"}});
    }
    return ServiceReply::result(completions);
}

// [[methodId], metadata]: up to five words of the method that share the longest beginning with
// the word searched.
ServiceReply FakeService::suggestionsReply(const json& params) const
{
    if (params.size() != 2 || !params[0].is_array() || params[0].size() != 1 || !params[0][0].is_string()
        || !params[1].is_string()) {
        return ServiceReply::error(-32602, "Invalid params");
    }
    const auto methodId = params[0][0].get<std::string>();
    const auto query = lowerCase(params[1].get<std::string>());
    // best starts at 2, so only words that share at least two leading characters with the query
    // count.
    std::size_t best = 2;
    std::vector<std::string> words;
    for (const auto& [key, html] : articles_) {
        if (key.second != methodId) {
            continue;
        }
        const auto word = lowerCase(key.first);
        const auto shared = static_cast<std::size_t>(
            std::mismatch(word.begin(), word.end(), query.begin(), query.end()).first - word.begin());
        // A longer shared beginning clears the list. For the query "cart" with "cab", then "car",
        // then "cat": "cab" (2) goes in, "car" (3) replaces it, and "cat" (2) is skipped, giving
        // [{"words": ["car"]}].
        if (shared > best) {
            best = shared;
            words.clear();
        }
        if (shared == best && words.size() < 5) {
            words.push_back(key.first);
        }
    }
    // The reply is an empty array when nothing matched, otherwise one object holding the words.
    return ServiceReply::result(words.empty() ? json::array() : json::array({{{"words", words}}}));
}

ServiceReply FakeService::defaultGetReply(const ServiceRequest& request)
{
    if (request.path == "/poll.txt") {
        // The poll path always answers 200 with "ONLINE".
        return ServiceReply::raw(200, "", "ONLINE\n", "text/plain");
    }
    if (request.path == std::string(apiPath) + "/vx7/search") {
        auto word = request.query.find("word");
        auto methodId = request.query.find("methodId");
        if (word != request.query.end() && methodId != request.query.end()) {
            // The article is looked up by its exact word and method id from the query; a miss
            // falls through to 404.
            if (auto article = articles_.find({word->second, methodId->second}); article != articles_.end()) {
                return ServiceReply::raw(200, "", article->second, "text/html; charset=utf-8");
            }
        }
    } else if (auto file = files_.find(request.path); file != files_.end()) {
        return ServiceReply::raw(200, "", file->second.first, file->second.second);
    }
    return ServiceReply::raw(404, "", "Not Found");
}

} // namespace vx7::testing
