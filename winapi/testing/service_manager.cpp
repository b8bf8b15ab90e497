#include "winapi/testing/service_manager.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "winapi/src/service_seams.h"

namespace winapi::testing {

class ServiceControlManager::Manager : public winapi::detail::ServiceManager {
public:
    BOOL dispatch(const SERVICE_TABLE_ENTRYW* table) override
    {
        std::u16string name = table[0].lpServiceName != nullptr ? table[0].lpServiceName : u"";
        LPWSTR arguments[] = {name.data(), nullptr};
        std::thread serviceMain([&] { table[0].lpServiceProc(1, arguments); });
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopped || !controls.empty(); });
            if (stopped) {
                break;
            }
            auto* control = controls.front();
            controls.pop_front();
            auto handlerNow = handler;
            auto contextNow = context;
            lock.unlock();
            DWORD answer = handlerNow(control->code, 0, nullptr, contextNow);
            lock.lock();
            control->answer = answer;
            changed.notify_all();
        }
        lock.unlock();
        serviceMain.join();
        return TRUE;
    }

    SERVICE_STATUS_HANDLE registerHandler(LPCWSTR, LPHANDLER_FUNCTION_EX given, LPVOID givenContext) override
    {
        std::lock_guard lock(mutex);
        handler = given;
        context = givenContext;
        changed.notify_all();
        return reinterpret_cast<SERVICE_STATUS_HANDLE>(this);
    }

    BOOL setStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& status) override
    {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        stopped = stopped || status.dwCurrentState == SERVICE_STOPPED;
        changed.notify_all();
        return TRUE;
    }

    struct Control {
        DWORD code;
        std::optional<DWORD> answer;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<SERVICE_STATUS> statuses;
    std::deque<Control*> controls;
    LPHANDLER_FUNCTION_EX handler = nullptr;
    LPVOID context = nullptr;
    bool stopped = false;
};

ServiceControlManager::ServiceControlManager() : manager_(std::make_unique<Manager>())
{
    winapi::detail::setTestServiceManager(manager_.get());
}

ServiceControlManager::~ServiceControlManager()
{
    winapi::detail::setTestServiceManager(nullptr);
}

std::vector<SERVICE_STATUS> ServiceControlManager::statuses() const
{
    std::lock_guard lock(manager_->mutex);
    return manager_->statuses;
}

bool ServiceControlManager::waitForState(DWORD state, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(manager_->mutex);
    return manager_->changed.wait_for(lock, timeout, [&] {
        return std::ranges::any_of(manager_->statuses,
                                   [state](const SERVICE_STATUS& s) { return s.dwCurrentState == state; });
    });
}

std::optional<DWORD> ServiceControlManager::control(DWORD code, std::chrono::milliseconds timeout)
{
    Manager::Control control{code, std::nullopt};
    auto& m = *manager_;
    std::unique_lock lock(m.mutex);
    if (!m.changed.wait_for(lock, timeout, [&] { return m.handler != nullptr || m.stopped; }) || m.stopped) {
        return std::nullopt;
    }
    m.controls.push_back(&control);
    m.changed.notify_all();
    if (!m.changed.wait_for(lock, timeout, [&] { return control.answer.has_value(); })) {
        std::erase(m.controls, &control);
    }
    return control.answer;
}

bool raiseConsoleEvent(DWORD event)
{
    return winapi::detail::deliverConsoleEventForTest(event);
}

} // namespace winapi::testing
