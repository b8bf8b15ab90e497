#include <spdlog/spdlog.h>

#include "src/app/session/json_input.h"
#include "src/app/session/session.h"
#include "src/platform/platform.h"
#include "src/util/base64.h"
#include "src/util/util.h"

namespace vx7::app::session {

namespace {

std::string makeToken(std::string_view type, const std::string& query, const std::string& resultMetaData)
{
    nlohmann::json token{{"query", query}, {"resultMetaData", resultMetaData}, {"type", type}};
    return util::base64UrlEncode(token.dump());
}

nlohmann::json decodeToken(std::string_view token)
{
    auto bytes = util::base64UrlDecode(token);
    return parseJsonInput(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Automatic flushing is off while the log files are copied, and back at info afterwards,
// also when listing the folder fails.
class FlushPause {
public:
    FlushPause() { spdlog::flush_on(spdlog::level::off); }
    ~FlushPause() { spdlog::flush_on(spdlog::level::info); }
    FlushPause(const FlushPause&) = delete;
    FlushPause& operator=(const FlushPause&) = delete;
};

std::map<std::string, std::string> collectLogFiles()
{
    FlushPause pause;
    if (auto global = spdlog::get("Global")) {
        global->flush();
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(platform::dataDirectory() / "logs")) {
        if (entry.path().extension() != ".log") {
            continue;
        }
        if (auto bytes = util::readFile(entry.path())) {
            files.emplace(entry.path().filename().string(), util::base64Encode(*bytes));
        }
    }
    return files;
}

} // namespace

lazy<std::expected<SearchResults, Error>> Session::search(std::string word, std::vector<std::string> methodIds,
                                                          LookUpSource source)
{
    if (online && source == LookUpSource::Current) {
        auto reply = co_await varnel.search(word, methodIds);
        if (!reply) {
            co_return std::unexpected(Error(reply.error()));
        }
        SearchResults results(makeToken("varnel", word, reply->resultMetadata()));
        for (const auto& [methodId, text] : reply->exact()) {
            results.addMethod(methodId, util::base64UrlEncode(text));
        }
        co_return results;
    }
    // Told to the service at the next change to online, unless the page asked the service the
    // same already and this answers in its place.
    if (source != LookUpSource::Fallback) {
        searchLogger.log(word, methodIds);
    }
    auto found = co_await offline.search(word, std::move(methodIds));
    SearchResults results(makeToken("offline", word, ""));
    for (const auto& [methodId, text] : found) {
        results.addMethod(methodId, util::base64UrlEncode(text));
    }
    co_return results;
}

lazy<std::expected<std::vector<std::string>, Error>> Session::getSuggestions(std::string methodId, std::string token)
{
    bool isOnline = online;
    auto decoded = decodeToken(token);
    // The service knows nothing of an offline search: its metadata is empty.
    if (isOnline && decoded.value("type", "") != "offline") {
        auto resultMetaData = decoded.at("resultMetaData").get<std::string>();
        auto reply = co_await varnel.getSuggestions(std::move(methodId), std::move(resultMetaData));
        if (!reply) {
            co_return std::unexpected(Error(reply.error()));
        }
        co_return reply->words();
    }
    auto query = decoded.at("query").get<std::string>();
    co_return co_await offline.getSuggestions(std::move(methodId), std::move(query));
}

lazy<std::expected<std::vector<std::pair<std::string, std::string>>, Error>>
Session::wordSuggestions(std::string prefix, std::vector<std::string> methodIds, LookUpSource source)
{
    std::vector<std::pair<std::string, std::string>> completions;
    if (online && source == LookUpSource::Current) {
        auto reply = co_await varnel.wordSuggestions(std::move(prefix), std::move(methodIds));
        if (!reply) {
            co_return std::unexpected(Error(reply.error()));
        }
        for (const auto& suggestion : reply->suggestions()) {
            completions.emplace_back(suggestion.word(), suggestion.type());
        }
        co_return completions;
    }
    for (auto& word : co_await offline.wordSuggestions(std::move(prefix), std::move(methodIds))) {
        completions.emplace_back(std::move(word), "prefix");
    }
    co_return completions;
}

lazy<std::expected<Article, Error>> Session::getArticle(std::string methodId, std::string data, std::string token)
{
    auto decodedData = util::base64UrlDecode(data);
    auto decoded = decodeToken(token);
    auto type = decoded.at("type").get<std::string>();
    auto query = decoded.at("query").get<std::string>();
    auto resultMetaData = decoded.at("resultMetaData").get<std::string>();
    if (type == "varnel") {
        auto html = co_await varnel.fetchSearchResult(std::move(query), std::move(methodId), std::move(resultMetaData));
        if (!html) {
            co_return std::unexpected(Error(html.error()));
        }
        co_return Article(std::string_view(reinterpret_cast<const char*>(html->data()), html->size()));
    }
    if (type == "offline") {
        auto html = co_await offline.fetchSearchResult(
            std::move(query), std::move(methodId), std::string(decodedData.begin(), decodedData.end()));
        co_return Article(std::string_view(reinterpret_cast<const char*>(html.data()), html.size()));
    }
    co_return std::unexpected(Error(internalErrorCode));
}

lazy<std::expected<Asset, Error>> Session::fetchAsset(std::string path, LookUpSource source)
{
    if (online && source == LookUpSource::Current) {
        auto asset = co_await varnel.fetchAsset(std::move(path));
        if (!asset) {
            co_return std::unexpected(Error(asset.error()));
        }
        co_return Asset(asset->contentType(), std::vector<uint8_t>(asset->data()));
    }
    auto asset = co_await offline.fetchAsset(std::move(path));
    // A missing asset is an error, as the service's answer for one is, so that the page is told
    // "not found" either way instead of being handed an empty file.
    if (asset.contentType().empty() && asset.data().empty()) {
        co_return std::unexpected(Error(internalErrorCode));
    }
    co_return asset;
}

lazy<std::expected<bool, Error>> Session::requestSupport(std::string name, std::string email, std::string subject,
                                                         std::string message, bool attachLog)
{
    std::map<std::string, std::string> files;
    if (attachLog) {
        files = collectLogFiles();
    }
    auto sent = co_await varnel.requestSupport(std::move(name), std::move(email), std::move(subject),
                                               std::move(message), std::move(files));
    if (!sent) {
        co_return std::unexpected(Error(sent.error()));
    }
    co_return true;
}

} // namespace vx7::app::session
