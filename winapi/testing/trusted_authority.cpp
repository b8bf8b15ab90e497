#include "winapi/testing/trusted_authority.h"

#include "winapi/src/test_authority.h"

namespace winapi::testing {

ScopedTrustedAuthority::ScopedTrustedAuthority(const std::string& certificatePem,
                                               const std::filesystem::path& revocationList)
{
    detail::setTestAuthority(detail::TestAuthority{certificatePem, revocationList.string()});
}

ScopedTrustedAuthority::~ScopedTrustedAuthority()
{
    detail::setTestAuthority(std::nullopt);
}

} // namespace winapi::testing
