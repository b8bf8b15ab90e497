#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::app::session {

// The HTML of one search result, as the service or the offline store delivered it.
class Article {
public:
    explicit Article(std::string_view data) : data_(data) {}

    const std::string& data() const { return data_; }

private:
    std::string data_;
};

// A file that an article refers to; an empty type and no bytes when the offline store has none.
class Asset {
public:
    Asset(std::string_view contentType, std::vector<uint8_t>&& data) : contentType_(contentType), data_(std::move(data))
    {
    }

    const std::string& contentType() const { return contentType_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::string contentType_;
    std::vector<uint8_t> data_;
};

} // namespace vx7::app::session
