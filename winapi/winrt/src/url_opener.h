#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winapi::detail {

// The command that opens an address (the address is added as its last argument): xdg-open,
// unless a test has put another in its place.
std::vector<std::string> urlOpenerCommand();
void setUrlOpenerCommand(std::optional<std::vector<std::string>> command);

} // namespace winapi::detail
