#pragma once

#include <exception>
#include <string>

namespace vx7::testing {

// The message of the exception that the call throws; empty when it throws none.
std::string errorOf(auto&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace vx7::testing
