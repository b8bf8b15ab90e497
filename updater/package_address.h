#pragma once

#include <string_view>

namespace vx7::updater {

// Whether the manifest's "url" may be fetched: any address without blanks or control characters
// (Unicode's included), which a server, a proxy or a reader of the log would take as the end of
// the address or of the line. Its scheme may be http or https: the package's size and SHA-256
// come from the manifest, which is fetched over https, so a package altered on the way is
// refused whichever way it came.
bool isPackageAddress(std::string_view url);

} // namespace vx7::updater
