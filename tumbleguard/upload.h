#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>
#include <windows.h>

#include "src/util/version.h"

namespace vx7::tumbleguard {

// Called with the dump bytes sent so far and the dump's size.
using ProgressCallback = std::function<void(DWORD sent, DWORD total)>;

// The crash-report endpoint (HTTPS on port 443).
inline constexpr std::string_view uploadHost = "crash.valmerik.com";
inline constexpr std::string_view uploadPath = "/api/vx7/minidump";
inline constexpr std::string_view productVersion = util::version::displayText;
inline constexpr DWORD maximumDumpSize = 20971520;

// Sends the dump with the metadata as one multipart form; the proxy or server may ask for
// credentials through a dialog owned by `owner`. Deletes the dump after a successful upload.
// Throws on every failure (the dump stays).
void upload(HWND owner, const std::u16string& dumpPath, const std::u16string& host, const std::u16string& path,
            const nlohmann::json& metadata, const ProgressCallback& progress);

// "----boundary_" and four values of the C runtime's generator in its first state.
std::string makeBoundary();

// Throws the last internet error with the internet module's text for it.
[[noreturn]] void throwWinInetError();

} // namespace vx7::tumbleguard
