#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vx7::app::session {

// What one search yields to the page: per method id its encoded result text, and the token of
// the whole search.
class SearchResults {
public:
    explicit SearchResults(std::string_view token) : token_(token) {}

    // Inserts the method, or replaces the text of the one already there.
    void addMethod(std::string_view methodId, std::string_view text);
    bool hasMethod(const std::string& methodId) const { return methods_.contains(methodId); }
    bool hasMethod(std::string_view methodId) const { return hasMethod(std::string(methodId)); }

    const std::map<std::string, std::string>& methods() const { return methods_; }
    const std::string& token() const { return token_; }

private:
    std::map<std::string, std::string> methods_;
    std::string token_;
};

} // namespace vx7::app::session
