/*
 * Serves searches, articles and assets by passing their parameters to the session and converting
 * the results: search and article results become JSON, assets become raw replies. A session error
 * is an ApiException on the JSON routes but an error reply on the asset route.
 */
#include "src/frontend/routes/search_routes.h"

#include "src/app/session/session.h"
#include "src/frontend/routes/method_ids.h"

namespace vx7::app::session {

void to_json(nlohmann::json& json, const SearchResults& results)
{
    json = nlohmann::json{{"token", results.token()}, {"methods", results.methods()}};
}

} // namespace vx7::app::session

namespace vx7::frontend::routes {

lazy<nlohmann::json> SearchRoute::invoke(Parameters parameters)
{
    auto query = parameters["query"];
    auto methodIds = splitMethodIds(parameters["method-ids"]);
    auto source = lookUpSource(parameters["source"]);
    auto results = co_await session.search(std::move(query), std::move(methodIds), source);
    if (!results) {
        throw ApiException(results.error());
    }
    co_return nlohmann::json(*results);
}

lazy<nlohmann::json> ArticleRoute::invoke(Parameters parameters)
{
    auto methodId = parameters["method-id"];
    auto data = parameters["data"];
    auto token = parameters["token"];
    auto article = co_await session.getArticle(std::move(methodId), std::move(data), std::move(token));
    if (!article) {
        throw ApiException(article.error());
    }
    co_return nlohmann::json{{"html", article->data()}};
}

lazy<Response> AssetRoute::route(std::string url)
{
    // A plain "/assets/" URL keeps Current, which leaves the choice to the session.
    auto source = app::session::LookUpSource::Current;
    if (url.starts_with(downloadedAssetsPrefix)) {
        // Example: "/assets/~downloaded/css/a.css" becomes "/assets/css/a.css", asked of the
        // downloaded dictionaries.
        url = "/assets/" + url.substr(downloadedAssetsPrefix.size());
        source = app::session::LookUpSource::Downloaded;
    }
    auto asset = co_await session.fetchAsset(std::move(url), source);
    if (!asset) {
        co_return Response(asset.error().message());
    }
    co_return Response(asset->contentType(), asset->data());
}

} // namespace vx7::frontend::routes
