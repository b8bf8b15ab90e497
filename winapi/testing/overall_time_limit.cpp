#include "winapi/testing/overall_time_limit.h"

#include "winapi/src/overall_limit.h"

namespace winapi::testing {

ScopedOverallTimeLimit::ScopedOverallTimeLimit(std::chrono::milliseconds limit)
{
    detail::setOverallLimitCap(limit);
}

ScopedOverallTimeLimit::~ScopedOverallTimeLimit()
{
    detail::setOverallLimitCap(std::nullopt);
}

} // namespace winapi::testing
