#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx7::testing {

class ServiceHttpServer;

// A request as the fake service received it.
struct ServiceRequest {
    std::string method;                            // the HTTP method
    std::string target;                            // path and query exactly as sent
    std::string path;                              // without the query and without dot segments
    std::map<std::string, std::string> query;      // decoded query parameters
    std::map<std::string, std::string> headers;    // names in lower case
    std::string body;
    std::string rpcMethod;                         // the JSON-RPC method; empty for other requests
    nlohmann::json params;                         // the JSON-RPC params
    std::optional<std::array<uint8_t, 16>> clientId; // decrypted from the params that carry it

    // The header's value, or empty; the name in any case.
    std::string header(std::string_view name) const;
};

// An answer that a test puts in place of the service's own.
struct ServiceReply {
    int status = 200;
    std::string reason; // empty: the standard phrase of the status
    std::string contentType = "application/json";
    std::string body;
    bool drop = false; // close the connection without any answer
    std::string location; // when set, the answer's Location header
    // When set and shorter than the body: the answer announces the whole body, sends only that
    // many bytes of it and closes the connection (a transfer broken off).
    std::optional<std::size_t> sentBytes;
    // When set: the body goes out one byte at a time, this long apart (a service that drips,
    // never silent for long and never done).
    std::optional<std::chrono::milliseconds> dripInterval;

    // A text that is not UTF-8 goes out with U+FFFD in its place.
    static ServiceReply result(const nlohmann::json& result);
    static ServiceReply error(int code, std::string_view message, const nlohmann::json& data = nullptr);
    static ServiceReply raw(int status, std::string_view reason, std::string_view body,
                            std::string_view contentType = "text/plain");
    static ServiceReply dropped();
    // A redirect (301, 302, 303, 307, 308) to the address, without a body.
    static ServiceReply redirect(int status, std::string_view location);
    static ServiceReply cut(std::string_view body, std::size_t sentBytes,
                            std::string_view contentType = "application/octet-stream");
    static ServiceReply dripped(std::string_view body, std::chrono::milliseconds interval,
                                std::string_view contentType = "application/json");
};

// The online dictionary service on loopback, speaking its protocol: JSON-RPC 2.0 under
// apiUrl(), the article, asset and file GETs and "/poll.txt". Log-in state is kept per
// installation, by the client id it decrypts with the default client-id key. Replies can be
// scripted per JSON-RPC method or GET path, held until released, and every request is recorded.
// Destroy it before the platform whose requests it answers.
class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT"
    std::string origin() const;
    // The base address that a client's setting "apiUrl" names: origin() + "/da".
    std::string apiUrl() const;

    // Accounts. A log-in with the user name and password signs the installation in with the
    // account (the service form, with its "user"); a log-out signs it out.
    void addUser(std::string username, std::string password, nlohmann::json account);
    // Signs in the installation named by a single sign-on page address, as the provider's page
    // would; false when the address carries no client id that decrypts.
    bool completeSingleSignOn(std::string_view pageUrl, nlohmann::json account);
    // The account of the installation as autologin would answer it; {} when signed out.
    nlohmann::json accountOf(std::span<const uint8_t, 16> clientId) const;
    void setNetworks(nlohmann::json companies);

    // Content of the plain GETs. The words of the articles also answer "search" (the methods
    // with an article for the word), "wordSuggestions" (words beginning with the prefix) and
    // "getSuggestions" (words sharing the longest beginning with the query searched).
    void addArticle(std::string word, std::string methodId, std::string html);
    void serve(std::string path, std::string body, std::string contentType = "application/octet-stream");
    // Lists the dictionary in getDictionaries and serves its file; returns the file's address.
    std::string addDictionary(std::string dictId, int revision, std::string file, bool autoDownload);

    // Scripting by name: a JSON-RPC method ("login") or a GET path ("/poll.txt").
    void script(std::string name, ServiceReply reply);
    // Answers requests of that name by calling the responder (on the server's thread, without
    // the service's lock), after any script and instead of the service's own answer.
    using Responder = std::function<ServiceReply(const ServiceRequest&)>;
    void respond(std::string name, Responder responder);
    // Drops the script and the responder of that name.
    void clearScript(const std::string& name);
    // Requests of that name wait, recorded, until release() (or the end of the service); with
    // `everything` every request does: the service takes them and answers none.
    static constexpr std::string_view everything = "*";
    void hold(std::string name);
    void release(const std::string& name);
    std::size_t heldCount() const;

    std::vector<ServiceRequest> requests() const;
    // The requests of one JSON-RPC method or GET path.
    std::vector<ServiceRequest> requests(std::string_view name) const;
    // Until that many requests of the name arrived (for a client in another process); false at
    // the deadline.
    bool waitForRequests(std::string_view name, std::size_t count, std::chrono::milliseconds timeout);

    // The path that the service's JSON-RPC endpoints and articles lie under.
    static constexpr std::string_view apiPath = "/da";

private:
    struct User {
        std::string password;
        nlohmann::json account;
    };
    using ClientKey = std::array<uint8_t, 16>;

    ServiceReply answer(ServiceRequest& request);
    std::optional<ServiceReply> parseRpc(ServiceRequest& request);
    ServiceReply defaultRpcReply(const ServiceRequest& request);
    ServiceReply defaultGetReply(const ServiceRequest& request);
    ServiceReply searchReply(const nlohmann::json& params) const;
    ServiceReply wordSuggestionsReply(const nlohmann::json& params) const;
    ServiceReply suggestionsReply(const nlohmann::json& params) const;
    void waitWhileHeld(const std::string& name);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable arrived_;
    bool stopping_ = false;
    std::set<std::string> held_;
    std::size_t waiting_ = 0;
    std::map<std::string, ServiceReply> scripts_;
    std::map<std::string, Responder> responders_;
    std::vector<ServiceRequest> requests_;
    std::map<std::string, User> users_;
    std::map<ClientKey, nlohmann::json> accounts_;
    nlohmann::json networks_ = nlohmann::json::array();
    nlohmann::json dictionaries_ = nlohmann::json::object();
    std::map<std::pair<std::string, std::string>, std::string> articles_;
    std::map<std::string, std::pair<std::string, std::string>> files_;
    std::unique_ptr<ServiceHttpServer> server_;
};

} // namespace vx7::testing
