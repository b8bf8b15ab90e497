/*
 * Holds at most one injected startup-task failure in a function-local static, guarded by its
 * mutex. The getter returns a copy, and setting an empty optional clears the failure.
 */
#include "winapi/src/startup_task_failure.h"

#include <mutex>

namespace winapi::detail {

namespace {

struct InjectedFailure {
    std::mutex mutex;
    std::optional<StartupTaskFailure> failure;
};

InjectedFailure& injected()
{
    static InjectedFailure instance;
    return instance;
}

} // namespace

std::optional<StartupTaskFailure> injectedStartupTaskFailure()
{
    auto& i = injected();
    std::lock_guard lock(i.mutex);
    return i.failure;
}

void setStartupTaskFailure(std::optional<StartupTaskFailure> failure)
{
    auto& i = injected();
    std::lock_guard lock(i.mutex);
    i.failure = std::move(failure);
}

} // namespace winapi::detail
