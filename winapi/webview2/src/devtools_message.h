#pragma once

// The browser's messages on the DevTools pipe, read with every member's type checked: a text
// that does not have the shape of a reply or an event is refused with the reason, and members
// of the wrong type read as missing. Nothing here throws for what the browser sends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace winapi::webview2 {

// Deeper arrays and objects are refused before they are built.
inline constexpr std::size_t devToolsNestingLimit = 128;

struct DevToolsReply {
    int id = 0;
    nlohmann::json result = nlohmann::json::object(); // an object
    std::optional<nlohmann::json> error;               // an object, when the command failed
};

struct DevToolsEvent {
    std::string method;
    nlohmann::json params = nlohmann::json::object(); // an object
};

struct DevToolsMessage {
    std::variant<DevToolsReply, DevToolsEvent> content;
    std::string sessionId; // empty for the browser's own messages
};

// The message, or the reason it was refused.
std::variant<DevToolsMessage, std::string> readDevToolsMessage(std::string_view text);
// The id of a reply as the browser writes one, {"id":N,...}, read without the rest: nothing for
// any other text.
std::optional<int> leadingReplyId(std::string_view text);

// Members of an object; nothing (null) when the value is no object, or the member is missing or
// of another type.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view name);
const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view name);
const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view name);
// An integer that fits into int.
std::optional<int> intMember(const nlohmann::json& object, std::string_view name);
// True only for the boolean true.
bool isTrue(const nlohmann::json& object, std::string_view name);

// Fetch.requestPaused: the request's id and address, the frame that made it and what it loads
// (both empty when the browser names none).
struct PausedRequest {
    std::string requestId;
    std::string url;
    std::string frameId;
    std::string resourceType;
};
std::optional<PausedRequest> readPausedRequest(const nlohmann::json& params);

// Target.attachedToTarget.
struct AttachedTarget {
    std::string sessionId;
    std::string targetId;
    std::string type;
    std::string url;
    bool waitingForDebugger = false;
};
std::optional<AttachedTarget> readAttachedTarget(const nlohmann::json& params);

// The first page in a Target.getTargets result: its id and address.
struct PageTarget {
    std::string targetId;
    std::string url;
};
std::optional<PageTarget> readPageTarget(const nlohmann::json& result);

// Page.frameNavigated: the frame's id, its parent's (empty for the main frame) and its address
// with the fragment.
struct NavigatedFrame {
    std::string frameId;
    std::string parentId;
    std::string url;
};
std::optional<NavigatedFrame> readNavigatedFrame(const nlohmann::json& params);

} // namespace winapi::webview2
