/*
 * Puts a mapping in front of the configuration's host map and restores the saved map at the end.
 */
#include "winapi/testing/host_mapping.h"

#include "winapi/src/configuration.h"

namespace winapi::testing {

ScopedHostMapping::ScopedHostMapping(const std::string& from, const std::string& to)
{
    auto configuration = winapi::detail::configuration();
    previous_ = configuration.hostMap;
    // The new pair goes first so that it is matched before older ones: with a map of "a=b", from
    // "x" and to "y" give "x=y,a=b".
    configuration.hostMap = from + "=" + to + (previous_->empty() ? "" : "," + *previous_);
    winapi::detail::setConfiguration(std::move(configuration));
}

ScopedHostMapping::~ScopedHostMapping()
{
    auto configuration = winapi::detail::configuration();
    configuration.hostMap = previous_.value_or("");
    winapi::detail::setConfiguration(std::move(configuration));
}

} // namespace winapi::testing
