#pragma once

// Windows.System.Launcher: opens an address with the user's default program (xdg-open, started
// without a shell). Only http, https and mailto addresses are opened; any other scheme fails
// with E_ACCESSDENIED. The result is true when the opener reported success; an opener still
// running after a few seconds (some desktops wait for the browser) counts as success.

#include "winapi/uri.h"
#include "winapi/winrt_async.h"

namespace winrt::Windows::System {

class Launcher {
public:
    static Foundation::IAsyncOperation<bool> LaunchUriAsync(const Foundation::Uri& uri);
};

} // namespace winrt::Windows::System
