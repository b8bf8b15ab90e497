#include "src/app/varnel/loggable_reply.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

namespace {

bool isSecretName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 7> marks{"token",   "password", "passwd", "secret",
                                                           "session", "cookie",   "auth"};
    return name.ends_with("key") || std::any_of(marks.begin(), marks.end(), [&name](std::string_view mark) {
               return name.find(mark) != std::string::npos;
           });
}

void maskSecrets(nlohmann::json& value)
{
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if (isSecretName(name) && (member.is_string() || member.is_number())) {
                member = "****";
            } else {
                maskSecrets(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            maskSecrets(element);
        }
    }
}

} // namespace

std::string loggableReply(std::string_view body)
{
    try {
        auto reply = util::parseJson(body);
        maskSecrets(reply);
        return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return fmt::format("<{} bytes that are not JSON>", body.size());
    }
}

} // namespace vx7::app::varnel
