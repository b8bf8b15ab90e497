#include "winapi/testing/failures.h"

namespace winapi::testing {

ScopedRegistryFailure::ScopedRegistryFailure(RegistryCall call, DWORD code)
{
    detail::addRegistryFailure({call, std::nullopt, code});
}

ScopedRegistryFailure::ScopedRegistryFailure(RegistryCall call, HKEY hive, DWORD code)
{
    auto which = hive == HKEY_LOCAL_MACHINE ? detail::Hive::LocalMachine : detail::Hive::CurrentUser;
    detail::addRegistryFailure({call, which, code});
}

ScopedRegistryFailure::~ScopedRegistryFailure()
{
    detail::clearRegistryFailures();
}

ScopedStartupTaskFailure::ScopedStartupTaskFailure(HRESULT code, std::u16string message)
{
    detail::setStartupTaskFailure(detail::StartupTaskFailure{code, std::move(message)});
}

ScopedStartupTaskFailure::~ScopedStartupTaskFailure()
{
    detail::setStartupTaskFailure(std::nullopt);
}

} // namespace winapi::testing
