// The records read from the results of the online service's calls, and the replies as the log
// shows them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/varnel/account.h"
#include "src/app/varnel/loggable_reply.h"
#include "src/app/varnel/offline_dictionary.h"
#include "src/app/varnel/package_entry.h"
#include "src/app/varnel/search_result.h"
#include "src/app/varnel/suggestions.h"
#include "src/app/varnel/user.h"
#include "src/app/varnel/word_suggestions.h"
#include "src/util/json_input.h"

namespace {

using nlohmann::json;
using namespace vx7::app::varnel;

template <typename T>
void read(const json& result)
{
    try {
        (void)result.get<T>();
    } catch (const json::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The reply as the log shows it is JSON of its own, or the note of its size.
    auto shown = loggableReply(text);
    if (!shown.starts_with('<') && !json::accept(shown)) {
        __builtin_trap();
    }
    json result;
    try {
        result = vx7::util::parseJson(text);
    } catch (const json::exception&) {
        return 0;
    }
    read<Account>(result);
    read<User>(result);
    read<std::map<std::string, OfflineDictionary>>(result);
    read<std::vector<PackageEntry>>(result);
    read<SearchResult>(result);
    read<Suggestions>(result);
    read<WordSuggestions>(result);
    return 0;
}
