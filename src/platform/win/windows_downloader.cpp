#include "src/platform/win/windows_downloader.h"

#include <coroutine>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"
#include "src/util/version.h"
#include "winapi/errors.h"
#include "winapi/http_core.h"
#include "winapi/internet_errors.h"
#include "winapi/version.h"
#include "winapi/winrt_async.h"

namespace vx7::platform::win {

namespace {

// An entry of the User-Agent header: a product (name and optional version) or a comment.
struct UserAgentEntry {
    bool comment;
    std::string text;
    std::string version;
};

std::vector<UserAgentEntry> buildUserAgent()
{
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    if (GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
        major = info.dwMajorVersion;
        minor = info.dwMinorVersion;
        build = info.dwBuildNumber;
    }
    return {
        {false, "VarnelApp", ""},
        {true, fmt::format("Valmerik; winnt {}.{}.{}", major, minor, build), ""},
        {false, "vx7-desktop", fmt::format("{}.{}", util::version::numbers[0], util::version::numbers[1])},
        {true, std::string(util::version::displayText), ""},
    };
}

// Products as name or name/version, comments in parentheses, separated by spaces.
std::string formatUserAgent(const std::vector<UserAgentEntry>& entries)
{
    std::string header;
    for (const auto& entry : entries) {
        if (!header.empty()) {
            header += ' ';
        }
        if (entry.comment) {
            header += "(" + entry.text + ")";
        } else {
            header += entry.version.empty() ? entry.text : entry.text + "/" + entry.version;
        }
    }
    return header;
}

// A thread in a single-threaded apartment continues from its own message loop, as after any
// asynchronous system operation; any other awaiter continues through the main thread's queue.
// Never on the HTTP engine's thread.
void continueAwaiter(const winrt::impl::ResumeContext& context, std::coroutine_handle<> awaiting)
{
    if (context.hasLoop()) {
        context.resume(awaiting);
        return;
    }
    try {
        runOnMainThread(util::Task([awaiting] { awaiting.resume(); }));
    } catch (const std::exception& error) {
        SPDLOG_ERROR("HTTP request finished but cannot continue on the main thread: {}", error.what());
    }
}

// Runs the transfer on the HTTP engine's thread.
struct Transfer {
    winapi::http::Session& session;
    winapi::http::Request request;
    winapi::http::Result result{};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto context = winrt::impl::ResumeContext::capture();
        session.start(std::move(request), [this, awaiting, context](winapi::http::Result outcome) {
            result = std::move(outcome);
            continueAwaiter(context, awaiting);
        });
    }
    winapi::http::Result await_resume() { return std::move(result); }
};

// What the person is told of a failed transfer; nothing for one that the program itself ended or
// never could start (a cancel, an address that is not one).
std::optional<HttpFailure> failureOf(DWORD code)
{
    switch (code) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
        return HttpFailure::noAnswer;
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return HttpFailure::noConnection;
    // A server that was reached but whose certificate cannot be trusted is not a lost connection.
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case ERROR_HTTP_REDIRECT_FAILED:
        return HttpFailure::refused;
    default:
        return std::nullopt;
    }
}

} // namespace

WindowsDownloader::WindowsDownloader()
    : client_(std::make_unique<winapi::http::Session>()), userAgent_(formatUserAgent(buildUserAgent()))
{
}

WindowsDownloader::~WindowsDownloader() = default;

lazy<HttpResponse> WindowsDownloader::download(const HttpRequest& request)
{
    winapi::http::Request transfer;
    transfer.method = request.method();
    transfer.url = request.url();
    transfer.userAgent = userAgent_;
    // Counted on the decoded bytes as they arrive.
    transfer.maxBodySize = request.maxResponseSize();
    transfer.silenceTimeout = request.answerTimeout();
    transfer.overallTimeout = request.overallTimeout();
    if (const auto& sink = request.responseSink()) {
        transfer.bodySink = [&sink](const winapi::http::Response&, std::span<const uint8_t> piece) {
            return sink(piece) ? winapi::http::BodyAnswer::taken : winapi::http::BodyAnswer::stop;
        };
    }
    // Only a body comes with a Content-Type.
    if (!request.data().empty()) {
        transfer.body = request.data();
        transfer.headers.push_back({"Content-Type", request.contentType()});
    }
    // A named awaiter: g++ 12 mishandles temporaries inside a co_await expression.
    Transfer sending{*client_, std::move(transfer)};
    auto result = co_await sending;
    if (!result) {
        const auto& failure = result.error();
        auto code = HRESULT_FROM_WIN32(failure.code);
        // The text is logged. The transfer library's words may quote what the service chose (the
        // host of a redirect, a certificate's names): text from outside. The code's system
        // message, which the exception adds, stays.
        std::string message = failure.detailFromPeer ? util::loggableOutsideText(failure.detail) : failure.detail;
        if (message.empty()) {
            message = winapi::systemMessage(code);
        }
        if (auto kind = failureOf(failure.code)) {
            throw HttpError(std::error_code(code, winapi::win32_category()), message, *kind);
        }
        throw std::system_error(code, winapi::win32_category(), message);
    }
    co_return HttpResponse(result->statusCode, result->reason, result->contentType, std::move(result->body));
}

} // namespace vx7::platform::win
