#include "winapi/src/devtools_message.h"

#include <charconv>
#include <limits>

namespace winapi::webview2 {

using Json = nlohmann::json;

namespace {

// Counts brackets outside strings, so that a deep text is refused before anything copies it
// (copying and comparing a document recurse).
bool nestedWithinLimit(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > devToolsNestingLimit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

const Json* typedMember(const Json& object, std::string_view name, Json::value_t type)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found != object.end() && found->type() == type ? &*found : nullptr;
}

} // namespace

std::optional<std::string> stringMember(const Json& object, std::string_view name)
{
    const Json* member = typedMember(object, name, Json::value_t::string);
    return member ? std::optional<std::string>(member->get_ref<const std::string&>()) : std::nullopt;
}

const Json* objectMember(const Json& object, std::string_view name)
{
    return typedMember(object, name, Json::value_t::object);
}

const Json* arrayMember(const Json& object, std::string_view name)
{
    return typedMember(object, name, Json::value_t::array);
}

std::optional<int> intMember(const Json& object, std::string_view name)
{
    if (const Json* member = typedMember(object, name, Json::value_t::number_integer)) {
        const auto value = member->get<Json::number_integer_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
            return static_cast<int>(value);
        }
    } else if (const Json* positive = typedMember(object, name, Json::value_t::number_unsigned)) {
        const auto value = positive->get<Json::number_unsigned_t>();
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max())) {
            return static_cast<int>(value);
        }
    }
    return std::nullopt;
}

bool isTrue(const Json& object, std::string_view name)
{
    const Json* member = typedMember(object, name, Json::value_t::boolean);
    return member != nullptr && member->get<bool>();
}

std::variant<DevToolsMessage, std::string> readDevToolsMessage(std::string_view text)
{
    if (!nestedWithinLimit(text)) {
        return std::string("nested too deeply");
    }
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) {
        return std::string(message.is_discarded() ? "not JSON" : "not an object");
    }
    // Every member the engine reads must have its type, or the message is not one of ours.
    auto present = [&](const char* name) { return message.contains(name); };
    const auto sessionId = stringMember(message, "sessionId");
    if (present("sessionId") && !sessionId) {
        return std::string("a \"sessionId\" that is not a string");
    }
    if (present("id")) {
        const auto id = intMember(message, "id");
        if (!id) {
            return std::string("an \"id\" that is not an integer");
        }
        DevToolsReply reply{*id};
        if (present("error")) {
            const Json* error = objectMember(message, "error");
            if (error == nullptr) {
                return std::string("an \"error\" that is not an object");
            }
            reply.error = *error;
        } else if (present("result")) {
            const Json* result = objectMember(message, "result");
            if (result == nullptr) {
                return std::string("a \"result\" that is not an object");
            }
            reply.result = std::move(message["result"]);
        }
        return DevToolsMessage{std::move(reply), sessionId.value_or("")};
    }
    const auto method = stringMember(message, "method");
    if (!method) {
        return std::string(present("method") ? "a \"method\" that is not a string" : "neither an \"id\" nor a \"method\"");
    }
    DevToolsEvent event{*method};
    if (present("params")) {
        if (objectMember(message, "params") == nullptr) {
            return std::string("\"params\" that are not an object");
        }
        event.params = std::move(message["params"]);
    }
    return DevToolsMessage{std::move(event), sessionId.value_or("")};
}

std::optional<int> leadingReplyId(std::string_view text)
{
    constexpr std::string_view lead = R"({"id":)";
    if (!text.starts_with(lead)) {
        return std::nullopt;
    }
    int id = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data() + lead.size(), last, id);
    if (error != std::errc() || end == last || (*end != ',' && *end != '}')) {
        return std::nullopt;
    }
    return id;
}

std::optional<PausedRequest> readPausedRequest(const Json& params)
{
    auto requestId = stringMember(params, "requestId");
    const Json* request = objectMember(params, "request");
    auto url = request != nullptr ? stringMember(*request, "url") : std::nullopt;
    if (!requestId || !url) {
        return std::nullopt;
    }
    return PausedRequest{std::move(*requestId), std::move(*url), stringMember(params, "frameId").value_or(""),
                         stringMember(params, "resourceType").value_or("")};
}

std::optional<AttachedTarget> readAttachedTarget(const Json& params)
{
    auto sessionId = stringMember(params, "sessionId");
    const Json* info = objectMember(params, "targetInfo");
    auto targetId = info != nullptr ? stringMember(*info, "targetId") : std::nullopt;
    if (!sessionId || !targetId) {
        return std::nullopt;
    }
    return AttachedTarget{std::move(*sessionId), std::move(*targetId), stringMember(*info, "type").value_or(""),
                          stringMember(*info, "url").value_or(""), isTrue(params, "waitingForDebugger")};
}

std::optional<PageTarget> readPageTarget(const Json& result)
{
    const Json* targets = arrayMember(result, "targetInfos");
    if (targets == nullptr) {
        return std::nullopt;
    }
    for (const auto& target : *targets) {
        if (stringMember(target, "type") == "page") {
            if (auto id = stringMember(target, "targetId"); id && !id->empty()) {
                return PageTarget{std::move(*id), stringMember(target, "url").value_or("")};
            }
        }
    }
    return std::nullopt;
}

std::optional<NavigatedFrame> readNavigatedFrame(const Json& params)
{
    const Json* frame = objectMember(params, "frame");
    if (frame == nullptr) {
        return std::nullopt;
    }
    auto id = stringMember(*frame, "id");
    auto url = stringMember(*frame, "url");
    if (!id || !url) {
        return std::nullopt;
    }
    return NavigatedFrame{std::move(*id), stringMember(*frame, "parentId").value_or(""),
                          *url + stringMember(*frame, "urlFragment").value_or("")};
}

} // namespace winapi::webview2
