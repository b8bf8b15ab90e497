#include "winapi/testing/service_manager.h"

#include <algorithm>
#include <thread>

namespace winapi::testing {

ServiceControlManager::ServiceControlManager()
{
    winapi::detail::setTestServiceManager(this);
}

ServiceControlManager::~ServiceControlManager()
{
    winapi::detail::setTestServiceManager(nullptr);
}

std::vector<SERVICE_STATUS> ServiceControlManager::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

bool ServiceControlManager::waitForState(DWORD state, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::ranges::any_of(statuses_, [state](const SERVICE_STATUS& s) { return s.dwCurrentState == state; });
    });
}

std::optional<DWORD> ServiceControlManager::control(DWORD code, std::chrono::milliseconds timeout)
{
    Control control{code, std::nullopt};
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return handler_ != nullptr || stopped_; }) || stopped_) {
        return std::nullopt;
    }
    controls_.push_back(&control);
    changed_.notify_all();
    if (!changed_.wait_for(lock, timeout, [&] { return control.answer.has_value(); })) {
        std::erase(controls_, &control);
    }
    return control.answer;
}

BOOL ServiceControlManager::dispatch(const SERVICE_TABLE_ENTRYW* table)
{
    std::u16string name = table[0].lpServiceName != nullptr ? table[0].lpServiceName : u"";
    LPWSTR arguments[] = {name.data(), nullptr};
    std::thread serviceMain([&] { table[0].lpServiceProc(1, arguments); });
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || !controls_.empty(); });
        if (stopped_) {
            break;
        }
        auto* control = controls_.front();
        controls_.pop_front();
        auto handler = handler_;
        auto context = context_;
        lock.unlock();
        DWORD answer = handler(control->code, 0, nullptr, context);
        lock.lock();
        control->answer = answer;
        changed_.notify_all();
    }
    lock.unlock();
    serviceMain.join();
    return TRUE;
}

SERVICE_STATUS_HANDLE ServiceControlManager::registerHandler(LPCWSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context)
{
    std::lock_guard lock(mutex_);
    handler_ = handler;
    context_ = context;
    changed_.notify_all();
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(this);
}

BOOL ServiceControlManager::setStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& status)
{
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    stopped_ = stopped_ || status.dwCurrentState == SERVICE_STOPPED;
    changed_.notify_all();
    return TRUE;
}

bool raiseConsoleEvent(DWORD event)
{
    return winapi::detail::deliverConsoleEventForTest(event);
}

} // namespace winapi::testing
