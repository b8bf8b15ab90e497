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
// the fields of the program's forms only, never the names of the rules they are filed under.
// While a log-in or reset runs (util::outsideTextsWithheld) every value but an integer error code
// is "****" too: the service may repeat what was typed in any of them. A body that is not JSON is
// shown by its size only, since nothing in it can be told apart.
std::string loggableReply(std::string_view body);

// The data of a service error, {"data": {"validationErrors": ...}}, as loggableReply shows it
// under the reply's "error".
std::string loggableErrorData(const nlohmann::json& data);

} // namespace vx7::app::varnel
