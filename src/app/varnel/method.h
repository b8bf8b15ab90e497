/*
 * Holds one method of a dictionary as owned copies of its ids, title, publisher and two tag lists,
 * which from_json in method.cpp fills from a reply object. Every accessor returns a view into the
 * Method's own strings and vectors. Such a view is valid only while that Method lives and is not
 * assigned a new value.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// A method of a dictionary: the entry point that a search names by its id.
class Method {
public:
    Method() = default;
    // The tag spans are copied into owned vectors, so the caller's lists may go away once the
    // Method is built.
    Method(std::string_view methodId, std::string_view dictionaryId, std::string_view title,
           std::string_view publisher, std::span<const std::string> dictionaryTags,
           std::span<const std::string> methodTags)
        : methodId_(methodId), dictionaryId_(dictionaryId), title_(title), publisher_(publisher),
          dictionaryTags_(dictionaryTags.begin(), dictionaryTags.end()), methodTags_(methodTags.begin(), methodTags.end())
    {
    }

    std::string_view methodId() const { return methodId_; }
    std::string_view dictionaryId() const { return dictionaryId_; }
    std::string_view title() const { return title_; }
    std::string_view publisher() const { return publisher_; }
    std::span<const std::string> dictionaryTags() const { return dictionaryTags_; }
    std::span<const std::string> methodTags() const { return methodTags_; }

private:
    std::string methodId_;
    std::string dictionaryId_;
    std::string title_;
    std::string publisher_;
    std::vector<std::string> dictionaryTags_;
    std::vector<std::string> methodTags_;
};

void from_json(const nlohmann::json& json, Method& method);

} // namespace vx7::app::varnel
