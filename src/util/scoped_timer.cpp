/*
 * Measures with the steady clock from construction to destruction, then logs the label with the
 * elapsed time in whole milliseconds.
 */
#include "src/util/scoped_timer.h"

#include <spdlog/spdlog.h>

namespace vx7::util {

ScopedTimer::ScopedTimer(std::string_view label) : name(label), start(std::chrono::steady_clock::now()) {}

ScopedTimer::~ScopedTimer()
{
    try {
        auto elapsed = std::chrono::steady_clock::now() - start;
        // Division truncates: 1999999 ns logs as 1 ms.
        auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
        SPDLOG_INFO("{} {} ms", name, ms);
    } catch (...) {
        // A destructor never throws.
    }
}

} // namespace vx7::util
