#pragma once

// The user's Run key (SOFTWARE\Microsoft\Windows\CurrentVersion\Run) names the programs that
// start with the user's session. The desktop starts what its autostart folder names instead, so
// each string value of the key also stands there as an entry named after the value, starting the
// program the value's text names (one path, no arguments).

#include <cstdint>
#include <string>
#include <vector>

#include "winapi/base.h"
#include "winapi/src/registry_hive.h"

namespace winapi::detail {

bool isUserRunKey(Hive hive, const std::vector<std::u16string>& path);

// Makes the value's entry follow its new data: written for a string naming a program, removed
// otherwise. ERROR_SUCCESS, or the system error code of the failure (nothing changed then).
DWORD followRunValue(const std::u16string& name, DWORD type, const std::vector<uint8_t>& data);
// Removes the value's entry.
DWORD forgetRunValue(const std::u16string& name);

} // namespace winapi::detail
