#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::app::varnel {

// A file that an online article refers to, as its GET answered it.
class Asset {
public:
    Asset(std::string_view contentType, std::vector<uint8_t> data) : contentType_(contentType), data_(std::move(data))
    {
    }

    const std::string& contentType() const { return contentType_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::string contentType_;
    std::vector<uint8_t> data_;
};

} // namespace vx7::app::varnel
