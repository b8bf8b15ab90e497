#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app {

class Dictionary;

// One method of a dictionary: what a search, an article or a suggestion request names by id.
class DictionaryMethod {
public:
    DictionaryMethod(std::string_view id, std::string_view title, std::span<const std::string> tags,
                     std::shared_ptr<Dictionary> dictionary);

    std::string_view id() const { return id_; }
    std::string_view title() const { return title_; }
    std::span<const std::string> tags() const { return tags_; }
    // Empty when none was set or the dictionary no longer exists.
    std::shared_ptr<Dictionary> dictionary() const { return dictionary_.lock(); }
    void setDictionary(std::shared_ptr<Dictionary> dictionary) { dictionary_ = std::move(dictionary); }

private:
    std::string id_;
    std::string title_;
    std::vector<std::string> tags_;
    std::weak_ptr<Dictionary> dictionary_;
};

// The back-pointer is not written; a method read back has none.
void to_json(nlohmann::json& json, const DictionaryMethod& method);
void from_json(const nlohmann::json& json, std::shared_ptr<DictionaryMethod>& method);

} // namespace vx7::app
