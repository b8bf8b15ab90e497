// A reply of the online service to a JSON-RPC call, as it arrives over HTTP.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "src/app/varnel/jsonrpc_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto response = vx7::app::varnel::jsonrpc::parseResponse(std::span(data, size));
        // What the caller does next: keep the result or the error's data.
        nlohmann::json kept = response.isError() ? response.error().data() : response.result();
        (void)kept.dump();
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
