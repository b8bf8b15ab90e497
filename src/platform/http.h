#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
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
    // The longest answer body taken unless the request says otherwise: room for any JSON-RPC
    // reply, article or asset.
    static constexpr std::size_t defaultMaxResponseSize = std::size_t{64} << 20;
    // Takes the answer's body piece by piece as it arrives (on any thread) instead of the
    // response; false ends the transfer as a failure.
    using ResponseSink = std::function<bool(std::span<const uint8_t> piece)>;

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
    // An answer whose decoded body grows past this many bytes ends the transfer as a failure.
    std::size_t maxResponseSize() const { return maxResponseSize_; }
    void setMaxResponseSize(std::size_t bytes) { maxResponseSize_ = bytes; }
    const ResponseSink& responseSink() const { return responseSink_; }
    void setResponseSink(ResponseSink sink) { responseSink_ = std::move(sink); }
    // A server that sends nothing for this long has not answered: the transfer fails. Unset, the
    // client's own limit for a stalled transfer holds.
    const std::optional<std::chrono::seconds>& answerTimeout() const { return answerTimeout_; }
    void setAnswerTimeout(std::chrono::seconds timeout) { answerTimeout_ = timeout; }
    // A server that has not finished its answer this long after the request was sent has not
    // answered either, however steadily it sends: the transfer fails. Unset, there is no limit.
    const std::optional<std::chrono::seconds>& overallTimeout() const { return overallTimeout_; }
    void setOverallTimeout(std::chrono::seconds timeout) { overallTimeout_ = timeout; }
    // The limits of a call to the online service (a JSON-RPC call, the connectivity probe): it
    // answers within a second or two, so one that stays silent for 10 s or has not finished
    // within 30 s does not answer, and the person hears so instead of waiting on. The time to
    // send a large body (a support request with the log) does not count against them.
    // Downloads have neither limit.
    void limitAsServiceCall()
    {
        setAnswerTimeout(std::chrono::seconds(10));
        setOverallTimeout(std::chrono::seconds(30));
    }

private:
    std::string url_;
    std::string method_;
    std::size_t maxResponseSize_ = defaultMaxResponseSize;
    ResponseSink responseSink_;
    std::optional<std::chrono::seconds> answerTimeout_;
    std::optional<std::chrono::seconds> overallTimeout_;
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

// Why a server gave no usable answer, as the person is told: it did not answer in time or
// broke off, it could not be reached, or it answered with a refusal or something unusable (a
// certificate that cannot be trusted among them).
enum class HttpFailure { noAnswer, noConnection, refused };

// "noAnswer", "noConnection" or "refused": the word the web application knows the failure by.
std::string_view httpFailureName(HttpFailure failure);

// A request that failed for one of those reasons. The error code and text are those the failure
// has without its reason, so that whoever catches a std::system_error sees no difference.
class HttpError : public std::system_error {
public:
    HttpError(std::error_code code, const std::string& what, HttpFailure failure)
        : std::system_error(code, what), failure_(failure)
    {
    }

    HttpFailure failure() const { return failure_; }

private:
    HttpFailure failure_;
};

} // namespace vx7::platform
