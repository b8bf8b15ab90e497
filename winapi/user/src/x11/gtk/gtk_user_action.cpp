#include "winapi/src/x11/gtk/gtk_user_action.h"

namespace winapi::detail {

namespace {

std::optional<uint32_t>& current()
{
    static std::optional<uint32_t> time;
    return time;
}

std::optional<uint32_t>& latest()
{
    static std::optional<uint32_t> time;
    return time;
}

} // namespace

void beginUserAction(uint32_t serverTime)
{
    if (serverTime != 0) {
        current() = serverTime;
        latest() = serverTime;
    }
}

std::optional<uint32_t> userActionTime()
{
    return current();
}

void endUserAction()
{
    current().reset();
}

std::optional<uint32_t> lastUserActionTime()
{
    return latest();
}

} // namespace winapi::detail
