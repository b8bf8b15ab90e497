#pragma once

// Failures injected into the stand-in for the scope, for the refusals that cannot be produced
// otherwise when tests run as root.

#include <string>

#include "winapi/registry.h"

namespace winapi::testing {

enum class RegistryCall { OpenKey, CreateKey, QueryValue, SetValue, DeleteValue, GetValue };

// Makes the registry function fail with the code, on every hive or on the given one (HKEY_CURRENT_USER
// or HKEY_LOCAL_MACHINE). The end of the scope removes every injected registry failure.
class ScopedRegistryFailure {
public:
    ScopedRegistryFailure(RegistryCall call, DWORD code);
    ScopedRegistryFailure(RegistryCall call, HKEY hive, DWORD code);
    ~ScopedRegistryFailure();
    ScopedRegistryFailure(const ScopedRegistryFailure&) = delete;
    ScopedRegistryFailure& operator=(const ScopedRegistryFailure&) = delete;
};

// Makes every call of the startup-task class fail with a Windows Runtime error (hresult_canceled
// for HRESULT_FROM_WIN32(ERROR_CANCELLED)) carrying the code and the message.
class ScopedStartupTaskFailure {
public:
    ScopedStartupTaskFailure(HRESULT code, std::u16string message);
    ~ScopedStartupTaskFailure();
    ScopedStartupTaskFailure(const ScopedStartupTaskFailure&) = delete;
    ScopedStartupTaskFailure& operator=(const ScopedStartupTaskFailure&) = delete;
};

} // namespace winapi::testing
