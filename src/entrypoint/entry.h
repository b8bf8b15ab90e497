#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vx7::entrypoint {

// Makes the program a single instance, builds and runs the application object and hands it the
// arguments of later starts. The exit code: the message loop's, 0 when another instance runs,
// 1 after a failure.
int entry(std::span<const std::string_view> args);

// The arguments joined by single spaces, a single sign-on argument without its secret.
std::string activationArguments(std::span<const std::string_view> args);

} // namespace vx7::entrypoint
