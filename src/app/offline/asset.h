#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::app::offline {

// An asset of an offline dictionary as the web view receives it. Empty type and data mean that
// no installed dictionary has it.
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

} // namespace vx7::app::offline
