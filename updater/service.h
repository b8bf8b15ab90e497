#pragma once

// The host of the update service: runs the worker as the service "Vx7Updater", or as a console
// program until Ctrl+C when no service manager started the process.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "winapi/service.h"
#include "updater/logger.h"

namespace vx7::updater {

class Service {
public:
    using Worker = std::function<int(Logger*, std::stop_token)>;

    static Service& get();

    // The process's exit code: 0 after running as a service, 1 when the dispatcher failed
    // otherwise, the worker's result in console mode.
    int run(std::u16string name, Worker worker);

    void serviceMain();
    DWORD handlerEx(DWORD control);
    int consoleRun();
    int runWorker();
    void setState(int newState, int newExitCode);
    void reportStatus();

private:
    Service() = default;

    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    std::mutex mutex;
    int state = 0;
    int exitCode = 0;
    std::jthread workerThread;
    std::u16string name;
    Worker worker;
    std::unique_ptr<Logger> logger;
};

} // namespace vx7::updater
