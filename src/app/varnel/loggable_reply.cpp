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
enum class Shown {
    never,
    // Content from outside: never while a log-in or reset runs (util::outsideTextsWithheld).
    outsideLogIn,
    // The error's code, while it is an integer.
    asCode,
};

struct KnownMember {
    std::string_view path;
    Shown valueShown;
    // The value that the program itself sent, as JSON text: equal to it, the value tells
    // nothing from outside and is shown while a log-in runs too.
    std::string_view ownValue = {};
};

constexpr std::string_view ssoIdentities = "azure|workspace|unilogin|wayf";

constexpr KnownMember knownMembers[] = {
    {"jsonrpc", Shown::outsideLogIn, R"("2.0")"},
    {"id", Shown::outsideLogIn, "1"},
    {"error", Shown::never},
    {"error.code", Shown::asCode},
    {"error.message", Shown::outsideLogIn},
    {"error.data", Shown::never},
    {"error.data.validationErrors", Shown::never},
    // The fields of the program's forms (log-in, password reset, support request), each with its
    // message, or its messages by the name of the rule that failed.
    {"error.data.validationErrors.username|password|email|name|subject|message", Shown::outsideLogIn},
    {"error.data.validationErrors.username|password|email|name|subject|message.*", Shown::outsideLogIn},
    {"result", Shown::never},
    {"result.user", Shown::never},
    {"result.user.id", Shown::outsideLogIn},
    {"result.user.username", Shown::outsideLogIn},
    {"result.user.name", Shown::never},
    {"result.user.email", Shown::never},
    {"result.networks", Shown::never},
    {"result.networks.id", Shown::outsideLogIn},
    {"result.networks.name", Shown::outsideLogIn},
    {"result.azure|workspace|unilogin|wayf", Shown::never},
    {"result.azure|workspace|unilogin|wayf.id", Shown::never},
    {"result.azure|workspace|unilogin|wayf.companies", Shown::never},
    {"result.azure|workspace|unilogin|wayf.companies.id", Shown::outsideLogIn},
    {"result.azure|workspace|unilogin|wayf.companies.name", Shown::outsideLogIn},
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

// Every value of the reply came from the service: while a log-in or reset runs, one that is
// not an error code may repeat what was typed in any encoding, and is withheld whole.
bool isShown(const KnownMember& member, const nlohmann::json& value)
{
    if (member.valueShown == Shown::asCode && value.is_number_integer()) {
        return true;
    }
    if (member.valueShown == Shown::never) {
        return false;
    }
    return !util::outsideTextsWithheld() || (!member.ownValue.empty() && value.dump() == member.ownValue);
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
        if (member != nullptr && isShown(*member, value)) {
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
