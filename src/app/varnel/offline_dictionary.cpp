/*
 * Reads an OfflineDictionary from a reply object where every member is optional. A missing
 * revision reads as 0, and a present one goes through util::jsonLow32Bits.
 */
#include "src/app/varnel/offline_dictionary.h"

#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, OfflineDictionary& dictionary)
{
    auto autoDownload = json.value("auto-download", false);
    auto revision = json.contains("revision") ? util::jsonLow32Bits(json.at("revision")) : 0;
    auto url = json.value("url", std::string());
    auto dictId = json.value("dict-id", std::string());
    dictionary = OfflineDictionary(dictId, url, revision, autoDownload);
}

} // namespace vx7::app::varnel
