#pragma once

#include "tests/support/fake_platform.h"

namespace vx7::testing {

// Makes the fake platform send every HTTP request to the loopback server on the port, whatever
// scheme and host its address names (the host mapping of the real client), with a plain blocking
// client on a thread of its own. Status, reason, content type and body come back as received,
// redirects are followed, and a failed transfer throws std::system_error.
void sendHttpToLoopback(FakePlatform& platform, int port);

} // namespace vx7::testing
