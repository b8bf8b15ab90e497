#pragma once

#include <filesystem>
#include <string>

namespace winapi::testing {

// For the scope, HTTPS transfers trust the certificate authority (PEM) in place of the system's,
// and check certificates against its revocation list (a file in PEM; none when empty).
class ScopedTrustedAuthority {
public:
    explicit ScopedTrustedAuthority(const std::string& certificatePem,
                                    const std::filesystem::path& revocationList = {});
    ~ScopedTrustedAuthority();
    ScopedTrustedAuthority(const ScopedTrustedAuthority&) = delete;
    ScopedTrustedAuthority& operator=(const ScopedTrustedAuthority&) = delete;
};

} // namespace winapi::testing
