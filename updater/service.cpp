/*
 * Hosts the worker under the Windows service dispatcher or, when the service manager did not start
 * the process, as a console program. Both paths run the worker through runWorker on a jthread and
 * join it. setState records the state (0 starting, 1 running, 2 stopping, 3 stopped) under the
 * mutex, passes the first stop to the worker and reports the status when a handle exists.
 */
#include "updater/service.h"

namespace vx7::updater {

namespace {

// The dispatcher calls this with no context, so it reaches the instance through the singleton.
void serviceMainFunction(DWORD, LPWSTR*)
{
    Service::get().serviceMain();
}

// The context is the Service pointer that serviceMain passed at registration.
DWORD handlerEx(DWORD control, DWORD, LPVOID, LPVOID context)
{
    return static_cast<Service*>(context)->handlerEx(control);
}

BOOL consoleHandler(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_CLOSE_EVENT) {
        // Returning TRUE marks the event as handled; the worker learns of the stop through
        // setState.
        Service::get().setState(2, 0);
        return TRUE;
    }
    return FALSE;
}

DWORD currentState(int state)
{
    switch (state) {
    case 1: return SERVICE_RUNNING;
    case 2: return SERVICE_STOP_PENDING;
    case 3: return SERVICE_STOPPED;
    default: return SERVICE_START_PENDING;
    }
}

} // namespace

Service& Service::get()
{
    static std::mutex creation;
    static std::unique_ptr<Service> instance;
    std::lock_guard lock(creation);
    if (!instance) {
        instance.reset(new Service());
    }
    return *instance;
}

int Service::run(std::u16string serviceName, Worker work)
{
    name = std::move(serviceName);
    worker = std::move(work);
    statusHandle = nullptr;
    logger = std::make_unique<FileLogger>();
    // The table ends with a null entry; StartServiceCtrlDispatcherW blocks until the service has
    // stopped.
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMainFunction}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) {
        return 0;
    }
    // This error means the process was started outside the service manager, so the host falls back
    // to the console.
    if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        return 1;
    }
    logger = std::make_unique<ConsoleLogger>();
    return consoleRun();
}

void Service::serviceMain()
{
    statusHandle = RegisterServiceCtrlHandlerExW(name.c_str(), vx7::updater::handlerEx, this);
    setState(1, 0);
    int result = runWorker();
    setState(3, result);
}

DWORD Service::handlerEx(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        setState(2, 0);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        reportStatus();
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

int Service::consoleRun()
{
    setState(1, 0);
    SetConsoleCtrlHandler(consoleHandler, TRUE);
    int result = runWorker();
    setState(3, result);
    SetConsoleCtrlHandler(nullptr, FALSE);
    return result;
}

int Service::runWorker()
{
    int result = 0;
    {
        std::lock_guard lock(mutex);
        // result is captured by reference and read only after join, so the worker's write has
        // finished when it is returned.
        workerThread = std::jthread([this, &result](std::stop_token stop) { result = worker(logger.get(), stop); });
        // A stop that came after the running state was reported and before the thread existed.
        if (state == 2) {
            workerThread.request_stop();
        }
    }
    workerThread.join();
    return result;
}

void Service::setState(int newState, int newExitCode)
{
    {
        std::lock_guard lock(mutex);
        // Only the first stop of a running service reaches the worker.
        if (newState == 2 && state == 1) {
            workerThread.request_stop();
        }
        state = newState;
        exitCode = newExitCode;
    }
    reportStatus();
}

void Service::reportStatus()
{
    SERVICE_STATUS status{};
    {
        std::lock_guard lock(mutex);
        // In console mode no handle was registered, so the state is recorded but nothing is
        // reported.
        if (statusHandle == nullptr) {
            return;
        }
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = currentState(state);
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
        status.dwWin32ExitCode = static_cast<DWORD>(exitCode);
        status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
        status.dwCheckPoint = 0;
        status.dwWaitHint = 1000;
    }
    SetServiceStatus(statusHandle, &status);
}

} // namespace vx7::updater
