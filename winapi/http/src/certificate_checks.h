#pragma once

#include <string>

#include <curl/curl.h>

#include "winapi/base.h"

namespace winapi::detail {

// How a transfer checks the server's certificate: against the system's authorities (or a test's,
// winapi/src/test_authority.h), and during the handshake for the host of the address (held by
// the caller as long as the handle lives).
void configureCertificateChecks(CURL* easy, const std::string* url);

// The internet error for a server certificate refused with that result of OpenSSL's verification.
DWORD certificateError(long verifyResult);

} // namespace winapi::detail
