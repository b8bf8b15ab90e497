/*
 * Answers the fake service's search, completion, suggestion and article requests from the offline
 * dictionaries. Each handler checks its JSON params, drops method ids the offline store does not
 * have, then runs the offline call on the main thread through onMainThread. It blocks its own
 * thread on a future until that call delivers. search packs the query and each method's hits into
 * a resultMetadata JSON string, which suggestions and article parse back later. serve wraps every
 * handler so that a thrown exception becomes a JSON-RPC internal error.
 */
#include "tools/demo_service/offline_answers.h"

#include <future>

#include "src/app/offline/dictionary_database.h"

namespace vx7::tools {

namespace {

using nlohmann::json;
using testing::ServiceReply;
using testing::ServiceRequest;

// An exception from the task is stored in the promise, so the waiting thread's get() rethrows it
// and the guard in serve turns it into an error reply.
template <typename T>
lazy<void> deliver(lazy<T> task, std::promise<T>& promise)
{
    try {
        promise.set_value(co_await task);
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
}

ServiceReply invalidParams()
{
    return ServiceReply::error(-32602, "Invalid params");
}

// What a search hands back to the service for its articles and suggestions.
struct SearchMetadata {
    std::string query;
    json hits;

    static SearchMetadata parse(const std::string& text)
    {
        // Parses without throwing; malformed text or a missing field gives an empty query and null
        // hits, which callers treat as no result.
        auto parsed = json::parse(text, nullptr, false);
        if (!parsed.is_object() || !parsed.value("query", json()).is_string() || !parsed.value("hits", json()).is_object()) {
            return {};
        }
        return {parsed["query"].get<std::string>(), parsed["hits"]};
    }
};

} // namespace

OfflineAnswers::OfflineAnswers(app::offline::Offline& offline, testing::FakePlatform& platform)
    : offline(offline), platform(platform)
{
    // The method set is read once here, so the dictionaries must already be loaded when this is
    // constructed.
    for (const auto& database : offline.dictionaries()) {
        for (const auto& method : database->methods()) {
            methods.emplace(method->id());
        }
    }
}

void OfflineAnswers::serve(testing::FakeService& service)
{
    using Answer = ServiceReply (OfflineAnswers::*)(const ServiceRequest&);
    // Wraps a member handler so that any std::exception becomes error -32603 instead of escaping
    // into the service.
    const auto guarded = [this](Answer answer) {
        return [this, answer](const ServiceRequest& request) {
            try {
                return (this->*answer)(request);
            } catch (const std::exception&) {
                return ServiceReply::error(-32603, "Internal error");
            }
        };
    };
    service.respond("search", guarded(&OfflineAnswers::search));
    service.respond("wordSuggestions", guarded(&OfflineAnswers::wordSuggestions));
    service.respond("getSuggestions", guarded(&OfflineAnswers::suggestions));
    service.respond(std::string(testing::FakeService::apiPath) + "/vx7/search", guarded(&OfflineAnswers::article));
}

template <typename T>
T OfflineAnswers::onMainThread(std::function<lazy<T>()> operation)
{
    std::promise<T> promise;
    auto answer = promise.get_future();
    // The lambda captures locals by reference; they stay alive because answer.get() blocks until
    // deliver has set the promise.
    platform.runOnMainThread([&] { valmerik::_lazy::detach(deliver(operation(), promise)); });
    return answer.get();
}

std::vector<std::string> OfflineAnswers::knownMethods(const json& methodIds) const
{
    std::vector<std::string> known;
    // Non-string and unknown ids are dropped; order and duplicates are kept.
    for (const auto& id : methodIds) {
        if (id.is_string() && methods.contains(id.get<std::string>())) known.push_back(id.get<std::string>());
    }
    return known;
}

// [word, [methodId...], {}]: the methods that find the word, and the entries they found as the
// metadata that articles and suggestions receive back.
ServiceReply OfflineAnswers::search(const ServiceRequest& request)
{
    const auto& params = request.params;
    if (params.size() != 3 || !params[0].is_string() || !params[1].is_array()) return invalidParams();
    auto word = params[0].get<std::string>();
    auto ids = knownMethods(params[1]);
    auto found = onMainThread<std::map<std::string, std::string>>([&] { return offline.search(word, ids); });
    json exact = json::object();
    json hits = json::object();
    // Only methods that returned hits appear, each with the searched word as its exact match.
    for (const auto& [methodId, entries] : found) {
        exact[methodId] = word;
        hits[methodId] = entries;
    }
    // resultMetadata is a JSON string, for example {"query":"hus","hits":{"dan-eng":...}}, that
    // the client hands back unchanged.
    return ServiceReply::result({{"exact", exact}, {"resultMetadata", json{{"query", word}, {"hits", hits}}.dump()}});
}

// [prefix, [methodId...], {}]: at most ten completions, in the store's order.
ServiceReply OfflineAnswers::wordSuggestions(const ServiceRequest& request)
{
    const auto& params = request.params;
    if (params.size() != 3 || !params[0].is_string() || !params[1].is_array()) return invalidParams();
    auto prefix = params[0].get<std::string>();
    auto ids = knownMethods(params[1]);
    json completions = json::array();
    // An empty prefix or no known method answers an empty list without calling the offline store.
    if (prefix.empty() || ids.empty()) return ServiceReply::result(completions);
    auto words = onMainThread<std::vector<std::string>>([&] { return offline.wordSuggestions(prefix, ids); });
    // A word that several dictionaries have is one completion, as the service gives it.
    std::set<std::string> given;
    for (const auto& word : words) {
        // Every completion lists all the requested known methods, not only the ones whose
        // dictionary had the word.
        if (given.insert(word).second) completions.push_back({{"word", word}, {"methodIds", ids}, {"type", "prefix"}});
    }
    return ServiceReply::result(completions);
}

// [[methodId], metadata]: the words nearest to the one searched.
ServiceReply OfflineAnswers::suggestions(const ServiceRequest& request)
{
    const auto& params = request.params;
    // Exactly one method id is accepted.
    if (params.size() != 2 || !params[0].is_array() || params[0].size() != 1 || !params[1].is_string()) {
        return invalidParams();
    }
    auto ids = knownMethods(params[0]);
    auto metadata = SearchMetadata::parse(params[1].get<std::string>());
    if (ids.empty() || metadata.query.empty()) return ServiceReply::result(json::array());
    auto words = onMainThread<std::vector<std::string>>([&] { return offline.getSuggestions(ids[0], metadata.query); });
    // The words come back as one object in an array, or as an empty array when there are none.
    return ServiceReply::result(words.empty() ? json::array() : json::array({{{"words", words}}}));
}

// GET ?word=&methodId=&resultMetadata=: the article of the entries that the search found.
ServiceReply OfflineAnswers::article(const ServiceRequest& request)
{
    const auto methodId = request.query.find("methodId");
    const auto metadataText = request.query.find("resultMetadata");
    if (methodId == request.query.end() || metadataText == request.query.end()) {
        return ServiceReply::raw(404, "", "Not Found");
    }
    auto metadata = SearchMetadata::parse(metadataText->second);
    auto hits = metadata.hits.find(methodId->second);
    // The hits for the method must be a string, and the method must be known to the offline store;
    // anything else is 404.
    if (hits == metadata.hits.end() || !hits->is_string() || !methods.contains(methodId->second)) {
        return ServiceReply::raw(404, "", "Not Found");
    }
    auto html = onMainThread<std::vector<uint8_t>>([&] {
        return offline.fetchSearchResult(metadata.query, methodId->second, hits->get<std::string>());
    });
    return ServiceReply::raw(200, "", std::string(html.begin(), html.end()), "text/html; charset=utf-8");
}

} // namespace vx7::tools
