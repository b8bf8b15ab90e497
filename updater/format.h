#pragma once

// Text formatting for the updater (the standard library's formatting is not available here).

#include <string>
#include <utility>

#include <fmt/format.h>

namespace vx7::updater {

template <typename... Arguments>
std::string format(fmt::format_string<Arguments...> pattern, Arguments&&... arguments)
{
    return fmt::format(pattern, std::forward<Arguments>(arguments)...);
}

} // namespace vx7::updater
