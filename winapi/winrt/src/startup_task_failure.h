#pragma once

// A failure that tests inject into the startup task (tests run as root, where refusals cannot be
// produced otherwise). The setter is in winapi/testing.

#include <optional>
#include <string>

#include "winapi/base.h"

namespace winapi::detail {

struct StartupTaskFailure {
    HRESULT code;
    std::u16string message;
};

std::optional<StartupTaskFailure> injectedStartupTaskFailure();
void setStartupTaskFailure(std::optional<StartupTaskFailure> failure);

} // namespace winapi::detail
