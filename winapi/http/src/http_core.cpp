#include "winapi/http_core.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "winapi/internet_errors.h"
#include "winapi/src/answer_clock.h"
#include "winapi/src/certificate_checks.h"
#include "winapi/src/host_map.h"
#include "winapi/src/overall_limit.h"
#include "winapi/src/url_parts.h"

namespace winapi::detail {

namespace {

// In milliseconds; 0 for none.
std::atomic<std::int64_t> overallLimitCapMs{0};

} // namespace

std::optional<std::chrono::milliseconds> overallLimitCap()
{
    auto cap = overallLimitCapMs.load();
    return cap > 0 ? std::optional(std::chrono::milliseconds(cap)) : std::nullopt;
}

void setOverallLimitCap(std::optional<std::chrono::milliseconds> cap)
{
    overallLimitCapMs = cap ? std::max<std::int64_t>(cap->count(), 1) : 0;
}

} // namespace winapi::detail

namespace winapi::http {

namespace {

void initializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

DWORD internetError(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_WRITE_ERROR: return ERROR_CANCELLED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request from its start to its completion, through every redirect.
struct Transfer {
    Request request;
    Completion completion;
    std::string url; // where the current leg goes
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Response response;
    TransferId id = 0;
    int redirects = 0;
    std::size_t bodyBytes = 0; // of the current leg
    bool tooLarge = false;
    bool paused = false;
    // The silence and overall limits, and which of them ended the transfer.
    detail::AnswerClock clock;
    bool silent = false;
    bool overdue = false;
    // The sockets of a connection of its own (a large body's).
    detail::SocketOwner sockets;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer()
    {
        curl_slist_free_all(headers);
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
    }
};

// Whether the leg's answer is a redirect that is followed (its body is dropped).
bool followsRedirect(const Transfer& transfer)
{
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
    return isRedirect(status) && location != nullptr && transfer.request.maxRedirects > 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto bytes = size * count;
    if (followsRedirect(*transfer)) {
        return bytes;
    }
    const auto& limit = transfer->request.maxBodySize;
    if (limit && bytes > *limit - std::min(*limit, transfer->bodyBytes)) {
        transfer->tooLarge = true;
        return 0;
    }
    auto& sink = transfer->request.bodySink;
    if (!sink) {
        auto& body = transfer->response.body;
        // Grown no further than the limit, so that the body never holds much more than it.
        if (limit && body.size() + bytes > body.capacity()) {
            body.reserve(std::min(*limit, std::max(body.capacity() * 2, body.size() + bytes)));
        }
        body.insert(body.end(), data, data + bytes);
        transfer->bodyBytes += bytes;
        return bytes;
    }
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    char* contentType = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_TYPE, &contentType);
    transfer->response.statusCode = static_cast<int32_t>(status);
    transfer->response.contentType = contentType != nullptr ? contentType : "";
    std::span<const uint8_t> chunk(reinterpret_cast<const uint8_t*>(data), bytes);
    switch (sink(transfer->response, chunk)) {
    case BodyAnswer::taken:
        transfer->bodyBytes += bytes;
        return bytes;
    case BodyAnswer::later:
        transfer->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    case BodyAnswer::stop:
        break;
    }
    return 0;
}

// Called often while bytes move, and about once a second while nothing does.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto unacknowledged = [transfer] { return transfer->sockets.unacknowledged(); };
    auto verdict = transfer->clock.check(std::chrono::steady_clock::now(), received, sent, transfer->paused,
                                         unacknowledged);
    transfer->silent = verdict == detail::AnswerClock::Verdict::silent;
    transfer->overdue = verdict == detail::AnswerClock::Verdict::overdue;
    return verdict == detail::AnswerClock::Verdict::goOn ? 0 : 1;
}

std::string durationText(std::chrono::milliseconds duration)
{
    auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The value of the last header of that name, or nothing.
std::optional<std::string> headerValue(const Response& response, std::string_view name)
{
    for (auto it = response.headers.rbegin(); it != response.headers.rend(); ++it) {
        if (sameName(it->name, name)) {
            return it->value;
        }
    }
    return std::nullopt;
}

// A status line starts a new response (an interim or redirect answer came before); other lines
// are its headers.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear();
        transfer->response.reason.clear();
        auto code = line.find(' ');
        auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (reason != std::string_view::npos) {
            transfer->response.reason = std::string(line.substr(reason + 1));
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        transfer->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return size * count;
}

} // namespace

struct Session::Engine {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> pending;
    bool stopping = false;
    std::deque<TransferId> resumes;
    TransferId lastId = 0;
    std::unordered_set<Transfer*> running;
    detail::OwnSockets ownSockets;
    std::thread thread;

    Engine()
    {
        initializeCurl();
        multi = curl_multi_init();
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<Engine*>(user)->shareLocks[data].lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
            static_cast<Engine*>(user)->shareLocks[data].unlock();
        });
        thread = std::thread([this] { run(); });
    }

    ~Engine()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    TransferId add(std::unique_ptr<Transfer> transfer)
    {
        TransferId id = 0;
        {
            std::lock_guard lock(mutex);
            id = transfer->id = ++lastId;
            pending.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
        return id;
    }

    void resume(TransferId id)
    {
        {
            std::lock_guard lock(mutex);
            resumes.push_back(id);
        }
        curl_multi_wakeup(multi);
    }

    // Makes a handle for the transfer's current leg (connections stay with the multi handle).
    void configure(Transfer& transfer)
    {
        if (transfer.easy != nullptr) {
            curl_easy_cleanup(transfer.easy);
        }
        transfer.easy = curl_easy_init();
        CURL* easy = transfer.easy;
        const auto& request = transfer.request;
        transfer.response = Response{};
        transfer.bodyBytes = 0;
        transfer.error[0] = '\0';

        curl_slist_free_all(transfer.headers);
        transfer.headers = nullptr;
        bool hasContentType = false;
        for (const auto& header : request.headers) {
            hasContentType = hasContentType || sameName(header.name, "Content-Type");
            auto line = header.value.empty() ? header.name + ":" : header.name + ": " + header.value;
            transfer.headers = curl_slist_append(transfer.headers, line.c_str());
        }
        for (const char* suppressed : {"Accept:", "Expect:"}) {
            transfer.headers = curl_slist_append(transfer.headers, suppressed);
        }
        if (!hasContentType) {
            transfer.headers = curl_slist_append(transfer.headers, "Content-Type:");
        }

        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTime.count()));
        if (transfer.clock.limited()) {
            limitAnswer(transfer);
        }
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        detail::configureCertificateChecks(easy, &transfer.url);
        if (!request.userAgent.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.method == "GET" && request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            const char* body = request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data());
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
            if (request.method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
        }
    }

    // The limits take no account of the time a large body takes to reach the service; for its
    // delivery to be seen it goes on a connection of its own. A small body goes out with the
    // request at once, and the limits count from the start.
    void limitAnswer(Transfer& transfer)
    {
        CURL* easy = transfer.easy;
        const auto bodySize = static_cast<std::int64_t>(transfer.request.body.size());
        constexpr std::int64_t largeBody = 64 * 1024;
        const bool followsBody = bodySize > largeBody;
        transfer.clock.beginLeg(std::chrono::steady_clock::now(),
                                followsBody ? std::optional(bodySize) : std::nullopt);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        if (followsBody) {
            transfer.sockets = {&ownSockets, transfer.id};
            detail::useOwnConnection(easy, transfer.sockets);
        }
    }

    void begin(std::unique_ptr<Transfer> transfer)
    {
        transfer->url = detail::mapUrl(transfer->request.url);
        configure(*transfer);
        if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
            finish(std::move(transfer), std::unexpected(Failure{ERROR_INTERNET_INTERNAL_ERROR, "cannot start"}));
            return;
        }
        running.insert(transfer.release());
    }

    static void finish(std::unique_ptr<Transfer> transfer, Result result)
    {
        auto completion = std::move(transfer->completion);
        transfer.reset();
        try {
            completion(std::move(result));
        } catch (...) {
            // The completion's owner has nobody to tell.
        }
    }

    // A leg has ended: follow a redirect, or complete the transfer.
    void ended(Transfer* leg, CURLcode code)
    {
        curl_multi_remove_handle(multi, leg->easy);
        running.erase(leg);
        std::unique_ptr<Transfer> transfer(leg);
        if (transfer->tooLarge) {
            auto limit = std::to_string(*transfer->request.maxBodySize);
            finish(std::move(transfer), std::unexpected(Failure{ERROR_HTTP_INVALID_SERVER_RESPONSE,
                                                                "The answer is longer than " + limit + " bytes"}));
            return;
        }
        if (transfer->overdue) {
            auto limit = durationText(*transfer->request.overallTimeout);
            finish(std::move(transfer),
                   std::unexpected(Failure{ERROR_INTERNET_TIMEOUT, "The answer did not end within " + limit}));
            return;
        }
        if (transfer->silent) {
            auto seconds = std::to_string(transfer->request.silenceTimeout->count());
            finish(std::move(transfer),
                   std::unexpected(Failure{ERROR_INTERNET_TIMEOUT, "No answer for " + seconds + " s"}));
            return;
        }
        if (code != CURLE_OK) {
            bool fromPeer = transfer->error[0] != '\0';
            std::string detail = fromPeer ? transfer->error : curl_easy_strerror(code);
            auto error = internetError(code);
            if (code == CURLE_PEER_FAILED_VERIFICATION) {
                long verifyResult = X509_V_OK;
                curl_easy_getinfo(transfer->easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
                error = detail::certificateError(verifyResult);
            }
            finish(std::move(transfer), std::unexpected(Failure{error, std::move(detail), fromPeer}));
            return;
        }
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_URL, &location);
        if (isRedirect(status) && location != nullptr && transfer->request.maxRedirects > 0) {
            if (++transfer->redirects > transfer->request.maxRedirects) {
                finish(std::move(transfer),
                       std::unexpected(Failure{ERROR_HTTP_REDIRECT_FAILED, "Maximum number of redirects exceeded"}));
                return;
            }
            redirect(std::move(transfer), status);
            return;
        }
        char* contentType = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_TYPE, &contentType);
        auto response = std::move(transfer->response);
        response.statusCode = static_cast<int32_t>(status);
        response.contentType = contentType != nullptr ? contentType : "";
        finish(std::move(transfer), std::move(response));
    }

    // 303, and 301 or 302 after a POST, continue as a GET without the body, as browsers do. The
    // Location is resolved against the address as the caller gave it, before host mapping.
    void redirect(std::unique_ptr<Transfer> transfer, long status)
    {
        auto& request = transfer->request;
        auto location = headerValue(transfer->response, "Location");
        auto next = location ? detail::resolveUrl(request.url, *location) : std::nullopt;
        auto from = detail::originOf(request.url);
        auto to = next ? detail::originOf(*next) : std::nullopt;
        if (!from || !to) {
            finish(std::move(transfer), std::unexpected(Failure{ERROR_HTTP_REDIRECT_FAILED, "Invalid redirect address"}));
            return;
        }
        if (from->scheme == "https" && to->scheme != "https") {
            finish(std::move(transfer),
                   std::unexpected(Failure{ERROR_HTTP_REDIRECT_FAILED, "Redirect from https to http refused"}));
            return;
        }
        bool resendsBody = (status == 307 || status == 308) && !request.body.empty();
        if (resendsBody && *from != *to) {
            // The body (a log-in's password, say) was meant for the origin it was sent to.
            finish(std::move(transfer), std::unexpected(Failure{ERROR_HTTP_REDIRECT_FAILED,
                                                                "Redirect of a request body to another origin refused"}));
            return;
        }
        if (*from != *to) {
            // Credentials and cookies the caller meant for one origin never go to another.
            std::erase_if(request.headers, [](const Header& h) {
                return sameName(h.name, "Authorization") || sameName(h.name, "Proxy-Authorization")
                       || sameName(h.name, "Cookie");
            });
        }
        if (status == 303 ? request.method != "HEAD" : (status == 301 || status == 302) && request.method == "POST") {
            request.method = "GET";
            request.body.clear();
            std::erase_if(request.headers, [](const Header& h) { return sameName(h.name, "Content-Type"); });
        }
        request.url = *next;
        begin(std::move(transfer));
    }

    void run()
    {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> starting;
            std::deque<TransferId> resuming;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    starting.swap(pending);
                    break;
                }
                starting.swap(pending);
                resuming.swap(resumes);
            }
            for (auto& transfer : starting) {
                begin(std::move(transfer));
            }
            for (TransferId id : resuming) {
                auto found = std::find_if(running.begin(), running.end(), [id](Transfer* t) { return t->id == id; });
                if (found != running.end()) {
                    (*found)->paused = false;
                    curl_easy_pause((*found)->easy, CURLPAUSE_CONT);
                }
            }
            int active = 0;
            curl_multi_perform(multi, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    Transfer* leg = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &leg);
                    ended(leg, message->data.result);
                }
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        cancelAll();
    }

    void cancelAll()
    {
        std::deque<std::unique_ptr<Transfer>> cancelled;
        {
            std::lock_guard lock(mutex);
            cancelled.swap(pending);
        }
        for (auto* transfer : running) {
            curl_multi_remove_handle(multi, transfer->easy);
            cancelled.emplace_back(transfer);
        }
        running.clear();
        for (auto& transfer : cancelled) {
            finish(std::move(transfer), std::unexpected(Failure{ERROR_CANCELLED, "The session was closed"}));
        }
    }
};

Session::Session() : engine_(std::make_unique<Engine>()) {}

Session::~Session() = default;

TransferId Session::start(Request request, Completion completion)
{
    auto transfer = std::make_unique<Transfer>();
    if (request.overallTimeout) {
        if (auto cap = detail::overallLimitCap()) {
            request.overallTimeout = std::min(*request.overallTimeout, *cap);
        }
    }
    transfer->clock =
        detail::AnswerClock(request.silenceTimeout, request.overallTimeout, std::chrono::steady_clock::now());
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    return engine_->add(std::move(transfer));
}

void Session::resume(TransferId transfer)
{
    engine_->resume(transfer);
}

Result Session::perform(Request request)
{
    std::promise<Result> promise;
    auto future = promise.get_future();
    start(std::move(request), [&promise](Result result) { promise.set_value(std::move(result)); });
    return future.get();
}

} // namespace winapi::http
