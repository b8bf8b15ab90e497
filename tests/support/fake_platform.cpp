/*
 * Stands in for the platform layer in tests, keeping settings, timers, HTTP behaviour and a
 * main-thread task queue in memory. Work that the real platform would finish later is queued on
 * mainQueue_ and runs only when the test calls pumpUntil or pumpPending, on the test's own thread.
 * HTTP requests are recorded and then answered in one of three ways: by a transport, by a handler
 * run on its own thread, or by a handler run from the queue. The request's size limit and sink are
 * applied to the answer. ScopedFakePlatform installs a fake for a scope and then restores the
 * previous instance.
 */
#include "tests/support/fake_platform.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace vx7::testing {

namespace {

constexpr std::string_view protectMagic = "FAKEPROT";
constexpr uint8_t protectMask = 0x5a;

class FakeAccessibilityMonitor : public platform::AccessibilityMonitor {
public:
    bool hasAccessibilityRights() override { return true; }
    void requestAccessibilityRights() override {}
};

class FakeSingleInstance : public platform::SingleInstance {
public:
    bool isPrimary() override { return true; }
    void addActivationListener(ActivationListener) override {}
};

// Completes on the main thread, later, like the real platform's asynchronous operations.
struct QueuedCompletion {
    FakePlatform& platform;
    bool await_ready() const noexcept { return false; }
    // Always suspends. The coroutine resumes only when a pump runs the queued task, so a caller
    // that never pumps never sees the result.
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        platform.runOnMainThread(util::Task([awaiting] { awaiting.resume(); }));
    }
    void await_resume() const noexcept {}
};

// The request's size limit and sink, applied to the whole answer as the real platform applies
// them while it arrives.
platform::HttpResponse limitedResponse(const platform::HttpRequest& request, platform::HttpResponse response)
{
    // An answer of exactly maxResponseSize bytes passes; one byte more throws message_size. With a
    // sink, the sink receives the whole data once and the response returns with empty data; a sink
    // that returns false throws operation_canceled.
    if (response.data().size() > request.maxResponseSize()) {
        throw std::system_error(std::make_error_code(std::errc::message_size),
                                "The answer is longer than " + std::to_string(request.maxResponseSize()) + " bytes");
    }
    if (const auto& sink = request.responseSink()) {
        if (!sink(response.data())) {
            throw std::system_error(std::make_error_code(std::errc::operation_canceled), "The sink refused the answer");
        }
        response.data().clear();
    }
    return response;
}

} // namespace

// Shared between timers_ and the FakeTimer handed out. Cancelling only sets the flag, so the
// record stays in timers_.
struct FakePlatform::Timer {
    std::chrono::seconds period;
    std::function<void()> onTick;
    bool cancelled = false;
};

class FakePlatform::FakeTimer : public platform::PeriodicTimer {
public:
    explicit FakeTimer(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
    // Destroying the handle cancels the timer, so tickTimers stops calling onTick once the owner
    // has dropped it.
    ~FakeTimer() override { cancel(); }
    void cancel() override { timer_->cancelled = true; }

private:
    std::shared_ptr<Timer> timer_;
};

// Runs the handler on a thread of its own and resumes the awaiting coroutine on the main thread.
struct FakePlatform::HttpThreadCall {
    FakePlatform& platform;
    HttpHandler handler;
    const platform::HttpRequest& request;
    std::optional<platform::HttpResponse> response;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The thread is started under mutex_, so the destructor's swap always sees it. The awaiter
        // lives in the suspended coroutine's frame, so the thread can write response and error
        // through this until it resumes the coroutine.
        std::lock_guard lock(platform.mutex_);
        platform.httpThreads_.emplace_back([this, awaiting] {
            try {
                response.emplace(handler(request));
            } catch (...) {
                error = std::current_exception();
            }
            try {
                // The resume is queued, not called, so the coroutine continues on whichever thread
                // pumps the main queue.
                platform.runOnMainThread(util::Task([awaiting] { awaiting.resume(); }));
            } catch (const std::exception&) {
                // The main thread takes no more work: the request is left unanswered.
            }
        });
    }
    platform::HttpResponse await_resume()
    {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*response);
    }
};

FakePlatform::FakePlatform() : dataDirectory_(makeTempDir("vx7-fake-platform")) {}

FakePlatform::~FakePlatform()
{
    // The threads are taken out under the lock and joined without it, because a finishing thread
    // calls runOnMainThread, which needs mutex_.
    std::vector<std::thread> httpThreads;
    {
        std::lock_guard lock(mutex_);
        httpThreads.swap(httpThreads_);
    }
    for (auto& thread : httpThreads) {
        thread.join();
    }
    std::error_code ignored;
    // Errors are ignored, so a failure to delete the temporary directory cannot throw from the
    // destructor.
    std::filesystem::remove_all(dataDirectory_, ignored);
}

std::optional<std::string> FakePlatform::getSettingsValue(std::string_view key)
{
    std::lock_guard lock(mutex_);
    auto it = settings_.find(key);
    if (it == settings_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakePlatform::setSettingsValue(std::string_view key, std::string_view value)
{
    std::lock_guard lock(mutex_);
    // While a failure is set, every write throws and leaves the settings unchanged; deleteSetting
    // still works.
    if (settingsWriteFailure_) {
        throw std::runtime_error(*settingsWriteFailure_);
    }
    settings_.insert_or_assign(std::string(key), std::string(value));
}

void FakePlatform::deleteSetting(std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (auto it = settings_.find(key); it != settings_.end()) {
        settings_.erase(it);
    }
}

lazy<bool> FakePlatform::getAutoStartState()
{
    // As with the real operation, the state is read only after a pump.
    co_await QueuedCompletion{*this};
    co_return autoStart_;
}

lazy<platform::OperationResult> FakePlatform::setAutoStart(bool enabled)
{
    co_await QueuedCompletion{*this};
    if (autoStartRefusal_) {
        co_return platform::OperationResult(false, *autoStartRefusal_);
    }
    autoStart_ = enabled;
    co_return platform::OperationResult(true, enabled ? "Autostart enabled" : "Autostart disabled");
}

bool FakePlatform::isAlwaysOnTop()
{
    return alwaysOnTop_;
}

platform::OperationResult FakePlatform::setAlwaysOnTop(bool onTop)
{
    if (alwaysOnTopFailure_) {
        return platform::OperationResult(false, *alwaysOnTopFailure_);
    }
    alwaysOnTop_ = onTop;
    return platform::OperationResult(true, onTop ? "Always on top enabled" : "Always on top disabled");
}

uint64_t FakePlatform::now()
{
    return now_;
}

// Puts the magic prefix first and XORs each byte with the mask. unprotectData checks the prefix
// and XORs again, which restores each byte.
std::vector<uint8_t> FakePlatform::protectData(std::span<const uint8_t> data)
{
    std::vector<uint8_t> out(protectMagic.begin(), protectMagic.end());
    for (uint8_t b : data) {
        out.push_back(b ^ protectMask);
    }
    return out;
}

std::vector<uint8_t> FakePlatform::unprotectData(std::span<const uint8_t> data)
{
    if (data.size() < protectMagic.size()
        || !std::equal(protectMagic.begin(), protectMagic.end(), data.begin())) {
        throw std::runtime_error("The data is not protected for this user");
    }
    std::vector<uint8_t> out;
    for (uint8_t b : data.subspan(protectMagic.size())) {
        out.push_back(b ^ protectMask);
    }
    return out;
}

std::filesystem::path FakePlatform::dataDirectory()
{
    // The directory is created on each call, so a test that removed it gets it back.
    std::filesystem::create_directories(dataDirectory_);
    return dataDirectory_;
}

void FakePlatform::setHttpHandler(HttpHandler handler)
{
    std::lock_guard lock(mutex_);
    httpHandler_ = std::move(handler);
    // Each setter replaces the others: setting a handler clears the transport, and setting a
    // transport clears the handler.
    httpHandlerBlocks_ = false;
    httpTransport_ = nullptr;
}

void FakePlatform::setBlockingHttpHandler(HttpHandler handler)
{
    std::lock_guard lock(mutex_);
    httpHandler_ = std::move(handler);
    httpHandlerBlocks_ = true;
    httpTransport_ = nullptr;
}

void FakePlatform::setHttpTransport(HttpTransport transport)
{
    std::lock_guard lock(mutex_);
    httpHandler_ = nullptr;
    httpTransport_ = std::move(transport);
}

std::vector<RecordedRequest> FakePlatform::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

lazy<platform::HttpResponse> FakePlatform::sendHttpRequest(const platform::HttpRequest& request)
{
    HttpHandler handler;
    bool blocks = false;
    HttpTransport transport;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.url(), request.method(), request.contentType(),
                             std::string(request.data().begin(), request.data().end())});
        // The configuration is copied under the lock and used without it. A handler may therefore
        // call back into the platform, and a setter called in the meantime affects only later
        // requests.
        handler = httpHandler_;
        blocks = httpHandlerBlocks_;
        transport = httpTransport_;
    }
    // The order of choice is a transport, then a blocking handler on its own thread, then a
    // handler run from the main queue. With none set, the answer is 404 after a pump, and no
    // limits are applied.
    if (transport) {
        auto sending = transport(request);
        auto response = co_await sending;
        co_return limitedResponse(request, std::move(response));
    }
    if (handler && blocks) {
        HttpThreadCall call{*this, std::move(handler), request, std::nullopt, nullptr};
        auto response = co_await call;
        co_return limitedResponse(request, std::move(response));
    }
    co_await QueuedCompletion{*this};
    if (!handler) {
        co_return platform::HttpResponse(404, "Not Found");
    }
    co_return limitedResponse(request, handler(request));
}

std::unique_ptr<platform::AccessibilityMonitor> FakePlatform::createAccessibilityMonitor(std::function<void()>)
{
    return std::make_unique<FakeAccessibilityMonitor>();
}

lazy<bool> FakePlatform::launchUrlInBrowser(std::string url)
{
    launchedUrls_.push_back(std::move(url));
    co_return launchResult_;
}

std::unique_ptr<platform::PeriodicTimer> FakePlatform::createPeriodicTimer(std::chrono::seconds period,
                                                                           std::function<void()> onTick)
{
    if (timerFailure_) {
        throw std::runtime_error(*timerFailure_);
    }
    // timers_ keeps every timer, cancelled or not; liveTimerCount counts those without the flag.
    auto timer = std::make_shared<Timer>(Timer{period, std::move(onTick)});
    timers_.push_back(timer);
    return std::make_unique<FakeTimer>(timer);
}

void FakePlatform::tickTimers(std::chrono::seconds period)
{
    // Iterates over a copy, so a tick that creates a timer does not invalidate the loop; a new
    // timer is first ticked on the next call.
    auto timers = timers_;
    for (auto& timer : timers) {
        if (!timer->cancelled && timer->period == period) {
            timer->onTick();
        }
    }
}

std::size_t FakePlatform::liveTimerCount() const
{
    std::size_t count = 0;
    for (auto& timer : timers_) {
        count += timer->cancelled ? 0 : 1;
    }
    return count;
}

void FakePlatform::runOnMainThread(util::Task&& task)
{
    std::lock_guard lock(mutex_);
    if (refuseMainThreadWork_) {
        // The refusal throws before anything is queued; a blocking HTTP call catches it and leaves
        // its request unanswered.
        throw std::runtime_error("Unable to queue function in main thread dispatcher queue");
    }
    mainQueue_.push_back(std::move(task));
    queued_.notify_all();
}

std::unique_ptr<platform::SingleInstance> FakePlatform::createSingleInstance(std::span<const std::string_view>)
{
    return std::make_unique<FakeSingleInstance>();
}

std::string_view FakePlatform::language()
{
    return language_;
}

bool FakePlatform::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Conditions that other threads make true (a server holding a request) are looked at again
    // at least this often, also while no main-thread work arrives.
    constexpr auto recheck = std::chrono::milliseconds(5);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        util::Task task;
        {
            std::unique_lock lock(mutex_);
            // Waits until the deadline or 5 ms from now, whichever comes first. Tasks run without
            // the lock, so they may queue more work.
            auto until = std::min(deadline, std::chrono::steady_clock::now() + recheck);
            if (!queued_.wait_until(lock, until, [this] { return !mainQueue_.empty(); })) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    lock.unlock();
                    // The condition gets one last check after the deadline, so a condition made
                    // true by the last task or by another thread still counts.
                    return condition();
                }
                continue;
            }
            task = std::move(mainQueue_.front());
            mainQueue_.pop_front();
        }
        task();
    }
}

std::size_t FakePlatform::pumpPending()
{
    std::deque<util::Task> pending;
    {
        std::lock_guard lock(mutex_);
        // Only tasks queued before the swap run; tasks they queue wait for the next pump. The
        // count returned is of the tasks run.
        pending.swap(mainQueue_);
    }
    for (auto& task : pending) {
        task();
    }
    return pending.size();
}

ScopedFakePlatform::ScopedFakePlatform()
{
    auto fake = std::make_unique<FakePlatform>();
    fake_ = fake.get();
    // fake_ stays valid as long as the fake is the installed instance. The previous instance is
    // kept and put back by the destructor, which drops the fake.
    previous_ = platform::replaceInstance(std::move(fake));
}

ScopedFakePlatform::~ScopedFakePlatform()
{
    platform::replaceInstance(std::move(previous_));
}

} // namespace vx7::testing
