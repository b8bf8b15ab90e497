#include "winapi/clock.h"

#include <time.h>

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t epochDifference = 11644473600ULL;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + epochDifference) * 10'000'000ULL
        + static_cast<uint64_t>(now.tv_nsec) / 100;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}
