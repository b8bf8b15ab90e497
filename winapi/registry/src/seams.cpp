#include "winapi/src/seams.h"

#include <mutex>
#include <vector>

namespace winapi::detail {

namespace {

struct Seams {
    std::mutex mutex;
    std::vector<RegistryFailure> registryFailures;
};

Seams& seams()
{
    static Seams instance;
    return instance;
}

} // namespace

DWORD injectedRegistryFailure(RegistryCall call, Hive hive)
{
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    for (const auto& failure : s.registryFailures) {
        if (failure.call == call && (!failure.hive || *failure.hive == hive)) {
            return failure.code;
        }
    }
    return ERROR_SUCCESS;
}

void addRegistryFailure(const RegistryFailure& failure)
{
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.registryFailures.push_back(failure);
}

void clearRegistryFailures()
{
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.registryFailures.clear();
}

} // namespace winapi::detail
