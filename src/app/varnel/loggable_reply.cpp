#include "src/app/varnel/loggable_reply.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

namespace {

// The members whose text or number is shown, by their names from the top of the reply; "*"
// stands for any name, and an array's elements count as the member that holds the array.
// Anything not listed may be a secret, whatever it is called.
constexpr std::string_view shownMembers[] = {
    "jsonrpc",
    "id",
    "error.code",
    "error.message",
    "error.data.validationErrors.*.*",
    "result.user.id",
    "result.user.username",
    "result.networks.id",
    "result.networks.name",
    "result.*.companies.id",
    "result.*.companies.name",
};

using Path = std::vector<std::string_view>;

bool matches(std::string_view pattern, const Path& path)
{
    std::size_t depth = 0;
    for (;;) {
        auto end = pattern.find('.');
        auto name = pattern.substr(0, end);
        if (depth == path.size() || (name != "*" && name != path[depth])) {
            return false;
        }
        ++depth;
        if (end == std::string_view::npos) {
            return depth == path.size();
        }
        pattern.remove_prefix(end + 1);
    }
}

bool isShown(const Path& path)
{
    return std::any_of(std::begin(shownMembers), std::end(shownMembers),
                       [&path](std::string_view pattern) { return matches(pattern, path); });
}

// The depth is bounded by the parser's nesting limit.
void maskValues(nlohmann::json& value, Path& path)
{
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            path.push_back(name);
            maskValues(member, path);
            path.pop_back();
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskValues(element, path);
        }
    } else if ((value.is_string() || value.is_number()) && !isShown(path)) {
        value = "****";
    }
}

} // namespace

std::string loggableReply(std::string_view body)
{
    try {
        auto reply = util::parseJson(body);
        Path path;
        maskValues(reply, path);
        return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return fmt::format("<{} bytes that are not JSON>", body.size());
    }
}

} // namespace vx7::app::varnel
