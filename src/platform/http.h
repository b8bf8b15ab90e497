#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::platform {

// What a request and a response share: the body and its media type (empty without a body).
class HttpBody {
public:
    HttpBody() = default;
    HttpBody(std::string_view contentType, std::vector<uint8_t>&& data)
        : contentType_(contentType), data_(std::move(data))
    {
    }
    HttpBody(std::string_view contentType, std::string_view data)
        : contentType_(contentType), data_(data.begin(), data.end())
    {
    }
    HttpBody(std::string_view contentType, const std::vector<uint8_t>& data) : contentType_(contentType), data_(data)
    {
    }

    const std::string& contentType() const { return contentType_; }
    const std::vector<uint8_t>& data() const { return data_; }
    std::vector<uint8_t>& data() { return data_; }

private:
    std::string contentType_;
    std::vector<uint8_t> data_;
};

class HttpRequest : public HttpBody {
public:
    HttpRequest(std::string_view url, std::string_view method) : url_(url), method_(method) {}
    HttpRequest(std::string_view url, std::string_view contentType, std::vector<uint8_t>&& data,
                std::string_view method)
        : HttpBody(contentType, std::move(data)), url_(url), method_(method)
    {
    }
    HttpRequest(std::string_view url, std::string_view contentType, std::string_view data, std::string_view method)
        : HttpBody(contentType, data), url_(url), method_(method)
    {
    }
    HttpRequest(std::string_view url, std::string_view contentType, const std::vector<uint8_t>& data,
                std::string_view method)
        : HttpBody(contentType, data), url_(url), method_(method)
    {
    }

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }

private:
    std::string url_;
    std::string method_;
};

class HttpResponse : public HttpBody {
public:
    HttpResponse(int32_t statusCode, std::string_view reason) : statusCode_(statusCode), reason_(reason) {}
    HttpResponse(int32_t statusCode, std::string_view reason, std::string_view contentType,
                 std::vector<uint8_t>&& data)
        : HttpBody(contentType, std::move(data)), statusCode_(statusCode), reason_(reason)
    {
    }
    HttpResponse(int32_t statusCode, std::string_view reason, std::string_view contentType, std::string_view data)
        : HttpBody(contentType, data), statusCode_(statusCode), reason_(reason)
    {
    }
    HttpResponse(int32_t statusCode, std::string_view reason, std::string_view contentType,
                 const std::vector<uint8_t>& data)
        : HttpBody(contentType, data), statusCode_(statusCode), reason_(reason)
    {
    }

    int32_t statusCode() const { return statusCode_; }
    const std::string& reason() const { return reason_; }

private:
    int32_t statusCode_;
    std::string reason_;
};

} // namespace vx7::platform
