/*
 * Writes the dictionary list as JSON text through JsonText, as objects keyed by id where a
 * repeated id keeps the later item. The "/dictionaries" route caches its reply and compares the
 * session's current list, pointer by pointer and revision by revision, with what the cache was
 * written from, writing again only on a difference. The file also names the numeric offline states
 * and starts a download for "/offline-activate".
 */
#include "src/frontend/routes/dictionary_routes.h"

#include <algorithm>
#include <array>

#include "src/app/offline/dictionary.h"
#include "src/app/session/session.h"
#include "src/frontend/json_text.h"

namespace vx7::frontend::routes {

namespace {

// The items in order of their ids, each id once: of two with one id the later one.
template <typename Item>
std::vector<const Item*> byId(const std::vector<std::shared_ptr<Item>>& items)
{
    // Raw pointers only; the shared pointers in the input keep the items alive while the result is
    // used.
    std::vector<const Item*> sorted;
    sorted.reserve(items.size());
    for (const auto& item : items) {
        sorted.push_back(item.get());
    }
    // A stable sort keeps items with equal ids in input order, so the last of each run is the
    // latest in the input.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item* a, const Item* b) { return a->id() < b->id(); });
    std::size_t kept = 0;
    for (std::size_t at = 0; at < sorted.size(); ++at) {
        // Keeps an item only when it is the last one or the next has another id. Example: ids b,
        // a, b sort to a, b, b; kept are a and the second b.
        if (at + 1 == sorted.size() || sorted[at]->id() != sorted[at + 1]->id()) {
            sorted[kept++] = sorted[at];
        }
    }
    sorted.resize(kept);
    return sorted;
}

void writeMethod(JsonText& json, const app::DictionaryMethod& method)
{
    // Keys are written in alphabetical order: id, tags, title.
    json.raw('{').key("id").string(method.id()).raw(",").key("tags").raw('[');
    bool first = true;
    for (const auto& tag : method.tags()) {
        json.separate(first).string(tag);
    }
    json.raw("],").key("title").string(method.title()).raw('}');
}

void writeDictionary(JsonText& json, const app::Dictionary& dictionary)
{
    json.raw('{').key("id").string(dictionary.id()).raw(',').key("methods").raw('{');
    // Members in order of their names; of two with one name the later one counts.
    bool first = true;
    for (const auto* method : byId(dictionary.methods())) {
        json.separate(first).key(method->id());
        writeMethod(json, *method);
    }
    json.raw("},").key("offline").raw('{').key("dataState").string(dataStateName(dictionary.offlineDataState()));
    // The "failure" key appears only when there is a failure text.
    if (!dictionary.downloadFailure().empty()) {
        json.raw(',').key("failure").string(dictionary.downloadFailure());
    }
    json.raw("},").key("publisher").string(dictionary.publisher()).raw(',').key("tags").raw('[');
    first = true;
    for (const auto& tag : dictionary.tags()) {
        json.separate(first).string(tag);
    }
    json.raw("],").key("title").string(dictionary.title()).raw('}');
}

void writeDictionaries(JsonText& json, const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries)
{
    json.raw('{');
    bool first = true;
    for (const auto* dictionary : byId(dictionaries)) {
        json.separate(first).key(dictionary->id());
        writeDictionary(json, *dictionary);
    }
    json.raw('}');
}

} // namespace

std::string dictionariesJson(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries)
{
    JsonText json;
    writeDictionaries(json, dictionaries);
    return json.take();
}

std::string_view dataStateName(int state)
{
    static constexpr std::array<std::string_view, 4> names{"notDownloaded", "isDownloading", "isDownloaded",
                                                            "isUpdating"};
    // Any state outside 0 to 3, negative ones included, is "unknown".
    return state >= 0 && state < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(state)] : "unknown";
}

bool DictionariesRoute::unchanged(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries) const
{
    // Given both ranges, std::equal also fails on different lengths, so an added or removed
    // dictionary is a change; comparing pointers makes a replaced record a change even at the same
    // revision.
    return std::equal(dictionaries.begin(), dictionaries.end(), writtenFrom.begin(), writtenFrom.end(),
                      [](const auto& dictionary, const auto& record) {
                          return dictionary == record.first && dictionary->revision() == record.second;
                      });
}

lazy<std::string> DictionariesRoute::resultText(Parameters)
{
    // Asked for on every change the page hears of, mostly of something else: written again only
    // when a record or the list changed, and then straight out, never built first.
    const auto dictionaries = session.dictionaries();
    // With nothing written yet, the reply is always built, which covers the first request.
    if (written.empty() || !unchanged(dictionaries)) {
        JsonText json(dictionaries.size() * 512);
        json.raw('{').key("dictionaries");
        writeDictionaries(json, dictionaries);
        json.raw('}');
        written = json.take();
        writtenFrom.clear();
        for (const auto& dictionary : dictionaries) {
            writtenFrom.emplace_back(dictionary, dictionary->revision());
        }
    }
    // Returns a copy of the cached text.
    co_return written;
}

lazy<nlohmann::json> OfflineActivateRoute::invoke(Parameters parameters)
{
    // Exactly one id, the request's "dict-id", is passed to the session.
    std::vector<std::string> ids{parameters["dict-id"]};
    auto started = co_await session.startDictionariesDownload(std::move(ids));
    co_return nlohmann::json{{"result", started}};
}

} // namespace vx7::frontend::routes
