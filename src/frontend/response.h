#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::frontend {

// The reply of a route: a content type and body, or an error message (the bridge answers 404).
class Response {
public:
    // Takes the bytes over.
    Response(std::string_view contentType, std::vector<uint8_t>&& body);
    Response(std::string_view contentType, std::string_view body);
    Response(std::string_view contentType, const std::vector<uint8_t>& body);
    // An error reply with an empty body.
    explicit Response(std::string_view errorMessage);

    bool isError() const { return errorFlag; }
    // Both throw std::runtime_error for an error reply.
    const std::string& contentType() const;
    const std::vector<uint8_t>& body() const;
    // Throws std::runtime_error for a success.
    const std::string& errorMessage() const;

private:
    std::string contentTypeOrError;
    std::vector<uint8_t> bodyBytes;
    bool errorFlag = false;
};

} // namespace vx7::frontend
