#include "winapi/service.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "winapi/src/service_seams.h"
#include "winapi/src/stop_request.h"

namespace {

std::mutex managerMutex;
winapi::detail::ServiceManager* testManager = nullptr;
winapi::detail::ServiceManager* activeManager = nullptr;

// Speaks the notify protocol of systemd: a datagram to the socket named by NOTIFY_SOCKET
// ("@" for an abstract name).
void notifySystemd(const std::string& socketName, const char* message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketName.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, socketName.data(), socketName.size());
    if (socketName.front() == '@') {
        address.sun_path[0] = '\0';
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size());
    ::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
    ::close(fd);
}

// The service under systemd: SIGTERM is the stop control, delivered on the dispatcher thread.
class SystemdManager : public winapi::detail::ServiceManager {
public:
    explicit SystemdManager(std::string socketName) : socket_(std::move(socketName)) {}

    BOOL dispatch(const SERVICE_TABLE_ENTRYW* table) override
    {
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        sigset_t previous;
        // Threads started from here on (the service's) inherit the blocked signal.
        pthread_sigmask(SIG_BLOCK, &terminate, &previous);
        int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC);
        stopped_ = ::eventfd(0, EFD_CLOEXEC);
        registered_ = ::eventfd(0, EFD_CLOEXEC);
        if (signals < 0 || stopped_ < 0 || registered_ < 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        std::u16string name = table[0].lpServiceName != nullptr ? table[0].lpServiceName : u"";
        LPWSTR arguments[] = {name.data(), nullptr};
        std::thread serviceMain([&] { table[0].lpServiceProc(1, arguments); });
        pollfd waits[3] = {{signals, POLLIN, 0}, {stopped_, POLLIN, 0}, {registered_, POLLIN, 0}};
        for (;;) {
            if (::poll(waits, 3, -1) < 0) {
                continue;
            }
            if (waits[1].revents & POLLIN) {
                break;
            }
            if (waits[0].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signals, &info, sizeof info) == sizeof info) {
                    winapi::detail::noteStopRequest();
                    std::lock_guard lock(handlerMutex_);
                    stopPending_ = true;
                }
            }
            if (waits[2].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(registered_, &count, sizeof count);
            }
            deliverPendingStop();
        }
        serviceMain.join();
        ::close(signals);
        ::close(stopped_);
        ::close(registered_);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return TRUE;
    }

    // Called on the service's thread; the handler runs on the dispatcher's, which is woken so
    // that a stop that came before the handler is delivered now.
    SERVICE_STATUS_HANDLE registerHandler(LPCWSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context) override
    {
        {
            std::lock_guard lock(handlerMutex_);
            handler_ = handler;
            context_ = context;
        }
        uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(registered_, &one, sizeof one);
        return reinterpret_cast<SERVICE_STATUS_HANDLE>(this);
    }

    BOOL setStatus(SERVICE_STATUS_HANDLE, const SERVICE_STATUS& status) override
    {
        switch (status.dwCurrentState) {
        case SERVICE_RUNNING:
            notifySystemd(socket_, "READY=1");
            break;
        case SERVICE_STOP_PENDING:
            notifySystemd(socket_, "STOPPING=1");
            break;
        case SERVICE_STOPPED: {
            uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopped_, &one, sizeof one);
            break;
        }
        default:
            break;
        }
        return TRUE;
    }

private:
    // Calls the handler, outside the lock, when a stop waits and a handler is registered.
    void deliverPendingStop()
    {
        LPHANDLER_FUNCTION_EX handler = nullptr;
        LPVOID context = nullptr;
        {
            std::lock_guard lock(handlerMutex_);
            if (!stopPending_ || handler_ == nullptr) {
                return;
            }
            stopPending_ = false;
            handler = handler_;
            context = context_;
        }
        handler(SERVICE_CONTROL_STOP, 0, nullptr, context);
    }

    std::string socket_;
    int stopped_ = -1;
    int registered_ = -1;
    std::mutex handlerMutex_;
    LPHANDLER_FUNCTION_EX handler_ = nullptr;
    LPVOID context_ = nullptr;
    bool stopPending_ = false;
};

winapi::detail::ServiceManager* active()
{
    std::lock_guard lock(managerMutex);
    return activeManager;
}

} // namespace

namespace winapi::detail {

void setTestServiceManager(ServiceManager* manager)
{
    std::lock_guard lock(managerMutex);
    testManager = manager;
}

} // namespace winapi::detail

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceTable)
{
    if (serviceTable == nullptr || serviceTable[0].lpServiceProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_ptr<SystemdManager> systemd;
    winapi::detail::ServiceManager* manager = nullptr;
    {
        std::lock_guard lock(managerMutex);
        if (activeManager != nullptr) {
            SetLastError(1056); // ERROR_SERVICE_ALREADY_RUNNING
            return FALSE;
        }
        const char* socketName = std::getenv("NOTIFY_SOCKET");
        if (testManager != nullptr) {
            manager = testManager;
        } else if (socketName != nullptr && *socketName != '\0') {
            systemd = std::make_unique<SystemdManager>(socketName);
            manager = systemd.get();
        } else {
            SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
            return FALSE;
        }
        activeManager = manager;
    }
    BOOL result = manager->dispatch(serviceTable);
    std::lock_guard lock(managerMutex);
    activeManager = nullptr;
    return result;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler, LPVOID context)
{
    auto* manager = active();
    if (manager == nullptr || handler == nullptr) {
        SetLastError(manager == nullptr ? 1060 /* ERROR_SERVICE_DOES_NOT_EXIST */ : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return manager->registerHandler(serviceName, handler, context);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE status, LPSERVICE_STATUS serviceStatus)
{
    auto* manager = active();
    if (manager == nullptr || status == nullptr || serviceStatus == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return manager->setStatus(status, *serviceStatus);
}
