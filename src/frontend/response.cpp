/*
 * Holds either a successful reply or an error in one object, using the one string field for the
 * content type or the error message and telling them apart by the flag.
 */
#include "src/frontend/response.h"

#include <stdexcept>

namespace vx7::frontend {

Response::Response(std::string_view contentType, std::vector<uint8_t>&& body)
    : contentTypeOrError(contentType), bodyBytes(std::move(body))
{
}

Response::Response(std::string_view contentType, std::string_view body)
    : contentTypeOrError(contentType), bodyBytes(body.begin(), body.end())
{
}

Response::Response(std::string_view contentType, const std::vector<uint8_t>& body)
    : contentTypeOrError(contentType), bodyBytes(body)
{
}

// Only this constructor sets the flag, and it leaves the body empty.
Response::Response(std::string_view errorMessage) : contentTypeOrError(errorMessage), errorFlag(true) {}

const std::string& Response::contentType() const
{
    // A getter of the wrong kind throws rather than return the shared string under the wrong
    // meaning.
    if (errorFlag) {
        throw std::runtime_error("Response is an error");
    }
    return contentTypeOrError;
}

const std::vector<uint8_t>& Response::body() const
{
    if (errorFlag) {
        throw std::runtime_error("Response is an error");
    }
    return bodyBytes;
}

const std::string& Response::errorMessage() const
{
    if (!errorFlag) {
        throw std::runtime_error("Response is not an error");
    }
    return contentTypeOrError;
}

} // namespace vx7::frontend
