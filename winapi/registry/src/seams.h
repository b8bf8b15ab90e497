#pragma once

// Failures that tests inject into the registry (tests run as root, where refusals cannot be
// produced with file modes). The setters are in winapi/testing.

#include <optional>
#include <string>

#include "winapi/base.h"
#include "winapi/src/registry_hive.h"

namespace winapi::detail {

enum class RegistryCall { OpenKey, CreateKey, QueryValue, SetValue, DeleteValue, GetValue };

struct RegistryFailure {
    RegistryCall call;
    std::optional<Hive> hive; // every hive when empty
    DWORD code;
};

// The code that the call should fail with, or ERROR_SUCCESS.
DWORD injectedRegistryFailure(RegistryCall call, Hive hive);
void addRegistryFailure(const RegistryFailure& failure);
void clearRegistryFailures();

} // namespace winapi::detail
