// The browser's messages on the DevTools pipe, read as the engine reads them: the message's shape,
// then the members of the replies and events it acts on.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "winapi/src/devtools_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace winapi::webview2;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = readDevToolsMessage(text);
    const auto* message = std::get_if<DevToolsMessage>(&read);
    if (message == nullptr) {
        return 0;
    }
    if (const auto* reply = std::get_if<DevToolsReply>(&message->content)) {
        if (!reply->result.is_object() || (reply->error && !reply->error->is_object())) {
            __builtin_trap();
        }
        readPageTarget(reply->result);
        stringMember(reply->result, "sessionId");
        intMember(reply->result, "windowId");
        if (const auto* value = objectMember(reply->result, "result")) {
            value->contains("value");
        }
        return 0;
    }
    const auto& event = std::get<DevToolsEvent>(message->content);
    if (!event.params.is_object()) {
        __builtin_trap();
    }
    readPausedRequest(event.params);
    readAttachedTarget(event.params);
    readNavigatedFrame(event.params);
    stringMember(event.params, "sessionId");
    isTrue(event.params, "waitingForDebugger");
    return 0;
}
