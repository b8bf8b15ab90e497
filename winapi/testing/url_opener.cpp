#include "winapi/testing/url_opener.h"

#include "winapi/src/url_opener.h"

namespace winapi::testing {

ScopedUrlOpener::ScopedUrlOpener(std::vector<std::string> command)
{
    detail::setUrlOpenerCommand(std::move(command));
}

ScopedUrlOpener::~ScopedUrlOpener()
{
    detail::setUrlOpenerCommand(std::nullopt);
}

} // namespace winapi::testing
