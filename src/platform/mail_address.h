#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx7::platform {

// An address as it may reach the desktop. A mailto: address keeps its address part and only its
// "to", "cc", "bcc", "subject" and "body" parameters (names in any case, percent-escaped or
// not), byte for byte and in their order; any other parameter, and a fragment, is left out, so
// that an article cannot have the mail program attach a file. Any other address stays as it is.
struct LaunchableAddress {
    std::string address;
    // The parameters (and fragment) left out.
    std::size_t dropped = 0;
};

LaunchableAddress launchableAddress(std::string_view url);

} // namespace vx7::platform
