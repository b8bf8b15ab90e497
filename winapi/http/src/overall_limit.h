#pragma once

#include <chrono>
#include <optional>

namespace winapi::detail {

// A test's cap on the overall time limit of every transfer that has one (Request::overallTimeout),
// so that the limit can be seen to hold without waiting for it; none unless a test sets one.
std::optional<std::chrono::milliseconds> overallLimitCap();
void setOverallLimitCap(std::optional<std::chrono::milliseconds> cap);

} // namespace winapi::detail
