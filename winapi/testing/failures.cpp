#include "winapi/testing/failures.h"

#include "winapi/src/seams.h"
#include "winapi/src/startup_task_failure.h"

namespace winapi::testing {

namespace {

detail::RegistryCall toDetail(RegistryCall call)
{
    switch (call) {
    case RegistryCall::OpenKey: return detail::RegistryCall::OpenKey;
    case RegistryCall::CreateKey: return detail::RegistryCall::CreateKey;
    case RegistryCall::QueryValue: return detail::RegistryCall::QueryValue;
    case RegistryCall::SetValue: return detail::RegistryCall::SetValue;
    case RegistryCall::DeleteValue: return detail::RegistryCall::DeleteValue;
    case RegistryCall::GetValue: return detail::RegistryCall::GetValue;
    }
    // Reached only for a value outside the listed enumerators; it keeps every path returning a
    // value.
    return detail::RegistryCall::OpenKey;
}

} // namespace

ScopedRegistryFailure::ScopedRegistryFailure(RegistryCall call, DWORD code)
{
    detail::addRegistryFailure({toDetail(call), std::nullopt, code});
}

ScopedRegistryFailure::ScopedRegistryFailure(RegistryCall call, HKEY hive, DWORD code)
{
    // Any key other than HKEY_LOCAL_MACHINE counts as the current user's hive.
    auto which = hive == HKEY_LOCAL_MACHINE ? detail::Hive::LocalMachine : detail::Hive::CurrentUser;
    detail::addRegistryFailure({toDetail(call), which, code});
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
