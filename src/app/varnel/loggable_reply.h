#pragma once

#include <string>
#include <string_view>

namespace vx7::app::varnel {

// A reply body as the log may show it: the text or number of every member whose name marks a
// secret (a token, a password, a key, a session) becomes "****"; a body that is not JSON is
// shown by its size only, since nothing in it can be told apart.
std::string loggableReply(std::string_view body);

} // namespace vx7::app::varnel
