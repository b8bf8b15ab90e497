#pragma once

// The service manager that StartServiceCtrlDispatcherW talks to, replaceable by a test's.

#include "winapi/service.h"

namespace winapi::detail {

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual BOOL dispatch(const SERVICE_TABLE_ENTRYW* table) = 0;
    virtual SERVICE_STATUS_HANDLE registerHandler(LPCWSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) = 0;
    virtual BOOL setStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) = 0;
};

// A test's manager, or null for the process's real one.
void setTestServiceManager(ServiceManager* manager);

// Runs the console control handlers for the event on a thread of their own and waits for them;
// true when one handled it. Unlike a signal, an unhandled event does not end the process.
bool deliverConsoleEventForTest(DWORD event);

} // namespace winapi::detail
