#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// A reply body as the log may show it: its shape (every object, array, true, false and null)
// with the names of the members the program knows, and only the values that tell what happened
// to a log-in (the JSON-RPC frame, the error's code, message and validation messages, the user's
// id and user name, the networks' and companies' ids and names); every other text or number, and
// every other member name, at any depth, becomes "****". Validation messages keep the names of
// the fields of the program's forms only, never the names of the rules they are filed under. A
// shown value that holds any form of what is being typed into the log-in form is "****" too
// (util::holdsHiddenText). A body that is not JSON is shown by its size only, since nothing in it
// can be told apart.
std::string loggableReply(std::string_view body);

// The data of a service error, {"data": {"validationErrors": ...}}, as loggableReply shows it
// under the reply's "error".
std::string loggableErrorData(const nlohmann::json& data);

} // namespace vx7::app::varnel
