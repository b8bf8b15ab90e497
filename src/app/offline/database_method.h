#pragma once

#include <string>
#include <string_view>

namespace vx7::app::offline {

// One method of a dictionary file: its key inside the file, the id by which the rest of the
// program names it, and its title. The other texts and the flag are kept but not read.
class DatabaseMethod {
public:
    DatabaseMethod(std::string_view key, std::string_view id, std::string_view sourceLanguage,
                   std::string_view targetLanguage, std::string_view kind, std::string_view title,
                   std::string_view description, bool isDefault)
        : key_(key), id_(id), sourceLanguage(sourceLanguage), targetLanguage(targetLanguage), kind(kind),
          title_(title), description(description), isDefault(isDefault)
    {
    }

    const std::string& key() const { return key_; }
    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }

private:
    std::string key_;
    std::string id_;
    std::string sourceLanguage;
    std::string targetLanguage;
    std::string kind;
    std::string title_;
    std::string description;
    [[maybe_unused]] bool isDefault;
};

} // namespace vx7::app::offline
