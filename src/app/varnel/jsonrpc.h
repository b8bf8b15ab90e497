#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/app/varnel/jsonrpc_response.h"
#include "src/util/lazy.h"

namespace vx7::app::varnel::jsonrpc {

// Posts one JSON-RPC 2.0 request to the complete address and parses the reply. A transfer that
// fails, or a status other than 200 (std::system_error with the status as its value, an
// HttpError refused), arrives as an exception; so does a service that stays silent for ten
// seconds.
lazy<Response> call(std::string url, std::string method, std::vector<nlohmann::json> params);

} // namespace vx7::app::varnel::jsonrpc
