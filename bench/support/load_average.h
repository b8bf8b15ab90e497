#pragma once

#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace vx7::bench {

// The machine's load averages over 1, 5 and 15 minutes, printed with the figures they colour.
inline std::string loadAverage()
{
    double averages[3] = {};
    if (getloadavg(averages, 3) != 3) {
        return "unknown";
    }
    return fmt::format("{:.2f} {:.2f} {:.2f}", averages[0], averages[1], averages[2]);
}

} // namespace vx7::bench
