#pragma once

// An in-process service control manager for the scope: StartServiceCtrlDispatcherW runs the
// service's main function under it, every reported status is recorded, and the test sends
// controls, which reach the handler on the dispatcher's thread as on the system.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "winapi/service.h"

namespace winapi::testing {

class ServiceControlManager {
public:
    ServiceControlManager();
    ~ServiceControlManager();
    ServiceControlManager(const ServiceControlManager&) = delete;
    ServiceControlManager& operator=(const ServiceControlManager&) = delete;

    // Every status the service reported, in order.
    std::vector<SERVICE_STATUS> statuses() const;
    // Waits until the service has reported the state; false when the deadline passed.
    bool waitForState(DWORD state, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Sends the control and returns the handler's answer; nothing when no handler took it in time.
    std::optional<DWORD> control(DWORD code, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    class Manager;
    std::unique_ptr<Manager> manager_;
};

// Raises a console control event (CTRL_C_EVENT, ...) as a signal would, and waits for the
// handlers; true when one handled it. An unhandled event does not end the test's process.
bool raiseConsoleEvent(DWORD event);

} // namespace winapi::testing
