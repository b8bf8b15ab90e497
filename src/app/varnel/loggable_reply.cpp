#include "src/app/varnel/loggable_reply.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/util/hidden_from_log.h"
#include "src/util/json_input.h"

namespace vx7::app::varnel {

namespace {

// The members of a log-in reply that the program knows, by their names from the top of the
// reply, and whether their text or number is shown. In a name, "*" stands for any name, which is
// then shown as "****", and "a|b" for either; an array's elements count as the member that holds
// the array. Any other member may be a secret, its name too (a map keyed by a token), whatever it
// is called.
struct KnownMember {
    std::string_view path;
    bool valueShown;
};

constexpr std::string_view ssoIdentities = "azure|workspace|unilogin|wayf";

constexpr KnownMember knownMembers[] = {
    {"jsonrpc", true},
    {"id", true},
    {"error", false},
    {"error.code", true},
    {"error.message", true},
    {"error.data", false},
    {"error.data.validationErrors", false},
    // The fields of the program's forms (log-in, password reset, support request), each with its
    // message, or its messages by the name of the rule that failed.
    {"error.data.validationErrors.username|password|email|name|subject|message", true},
    {"error.data.validationErrors.username|password|email|name|subject|message.*", true},
    {"result", false},
    {"result.user", false},
    {"result.user.id", true},
    {"result.user.username", true},
    {"result.user.name", false},
    {"result.user.email", false},
    {"result.networks", false},
    {"result.networks.id", true},
    {"result.networks.name", true},
    {"result.azure|workspace|unilogin|wayf", false},
    {"result.azure|workspace|unilogin|wayf.id", false},
    {"result.azure|workspace|unilogin|wayf.companies", false},
    {"result.azure|workspace|unilogin|wayf.companies.id", true},
    {"result.azure|workspace|unilogin|wayf.companies.name", true},
};

constexpr std::string_view masked = "****";
constexpr std::string_view anyName = "*";

using Path = std::vector<std::string_view>;

bool nameMatches(std::string_view pattern, std::string_view name)
{
    if (pattern == anyName) {
        return true;
    }
    for (;;) {
        auto bar = pattern.find('|');
        if (pattern.substr(0, bar) == name) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        pattern.remove_prefix(bar + 1);
    }
}

bool matches(std::string_view pattern, const Path& path)
{
    std::size_t depth = 0;
    for (;;) {
        auto end = pattern.find('.');
        if (depth == path.size() || !nameMatches(pattern.substr(0, end), path[depth])) {
            return false;
        }
        ++depth;
        if (end == std::string_view::npos) {
            return depth == path.size();
        }
        pattern.remove_prefix(end + 1);
    }
}

std::string_view lastName(std::string_view pattern)
{
    auto dot = pattern.rfind('.');
    return dot == std::string_view::npos ? pattern : pattern.substr(dot + 1);
}

const KnownMember* knownMember(const Path& path)
{
    auto found = std::find_if(std::begin(knownMembers), std::end(knownMembers),
                              [&path](const KnownMember& known) { return matches(known.path, path); });
    return found == std::end(knownMembers) ? nullptr : found;
}

void appendString(std::string& out, std::string_view text)
{
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Written by hand, since masked names may repeat in one object. Below a member that is not
// known every name is masked; the depth is bounded by the parser's nesting limit.
void write(const nlohmann::json& value, Path& path, bool known, std::string& out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            out += first ? "" : ",";
            first = false;
            path.push_back(name);
            const auto* knownAs = known ? knownMember(path) : nullptr;
            bool nameShown = knownAs != nullptr && lastName(knownAs->path) != anyName;
            appendString(out, nameShown ? std::string_view(name) : masked);
            out += ':';
            write(member, path, knownAs != nullptr, out);
            path.pop_back();
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            out += first ? "" : ",";
            first = false;
            write(element, path, known, out);
        }
        out += ']';
    } else if (value.is_string() || value.is_number()) {
        const auto* member = known ? knownMember(path) : nullptr;
        // A value that repeats what is being typed into the log-in form is withheld whole.
        if (member != nullptr && member->valueShown
            && !util::holdsHiddenText(value.is_string() ? value.get_ref<const std::string&>() : value.dump())) {
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            appendString(out, masked);
        }
    } else {
        out += value.dump();
    }
}

} // namespace

std::string loggableReply(std::string_view body)
{
    try {
        auto reply = util::parseJson(body);
        Path path;
        std::string shown;
        write(reply, path, true, shown);
        return shown;
    } catch (const nlohmann::json::exception&) {
        return fmt::format("<{} bytes that are not JSON>", body.size());
    }
}

std::string loggableErrorData(const nlohmann::json& data)
{
    // Shown as the member "error" of a reply.
    Path path{"error"};
    std::string shown;
    write(data, path, true, shown);
    return shown;
}

} // namespace vx7::app::varnel
