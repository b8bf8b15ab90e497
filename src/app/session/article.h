#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/asset.h"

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
using Asset = offline::Asset;

} // namespace vx7::app::session
