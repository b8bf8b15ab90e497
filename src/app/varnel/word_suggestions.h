/*
 * Holds the completions of a typed prefix. Each WordSuggestion owns its word, the method ids
 * listed with it and its type text, and WordSuggestions keeps them in the order from_json read
 * them.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// One completion of a typed prefix.
class WordSuggestion {
public:
    // WordSuggestion has no default constructor, so one exists only fully built, the way from_json
    // builds it.
    WordSuggestion(std::string_view word, std::vector<std::string> methodIds, std::string type)
        : word_(word), methodIds_(std::move(methodIds)), type_(std::move(type))
    {
    }

    const std::string& word() const { return word_; }
    const std::vector<std::string>& methodIds() const { return methodIds_; }
    const std::string& type() const { return type_; }

private:
    std::string word_;
    std::vector<std::string> methodIds_;
    std::string type_;
};

// The completions of a typed prefix, in reply order.
class WordSuggestions {
public:
    const std::vector<WordSuggestion>& suggestions() const { return suggestions_; }

private:
    friend void from_json(const nlohmann::json& json, WordSuggestions& suggestions);

    std::vector<WordSuggestion> suggestions_;
};

void from_json(const nlohmann::json& json, WordSuggestions& suggestions);

} // namespace vx7::app::varnel
