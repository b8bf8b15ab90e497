#include "winapi/message_box.h"

#include <cstdio>
#include <mutex>

#include "winapi/src/utf.h"
#include "winapi/src/desktop_driver.h"

namespace winapi::detail {

namespace {

struct Driver {
    std::mutex mutex;
    MessageBoxAnswerer messageBoxAnswerer;
    ModalIdleHandler modalIdleHandler;
};

Driver& driver()
{
    static Driver instance;
    return instance;
}

} // namespace

void setMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    std::lock_guard lock(driver().mutex);
    driver().messageBoxAnswerer = std::move(answerer);
}

void setModalIdleHandler(ModalIdleHandler handler)
{
    std::lock_guard lock(driver().mutex);
    driver().modalIdleHandler = std::move(handler);
}

bool hasModalIdleHandler()
{
    std::lock_guard lock(driver().mutex);
    return static_cast<bool>(driver().modalIdleHandler);
}

void runModalIdleHandler(HWND dialog)
{
    ModalIdleHandler handler;
    {
        std::lock_guard lock(driver().mutex);
        handler = driver().modalIdleHandler;
    }
    if (handler) {
        handler(dialog);
    }
}

} // namespace winapi::detail

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    using namespace winapi::detail;
    MessageBoxRequest request{owner, fromWide(text), fromWide(caption), type};
    MessageBoxAnswerer answerer;
    {
        std::lock_guard lock(driver().mutex);
        answerer = driver().messageBoxAnswerer;
    }
    if (answerer) {
        return answerer(request);
    }
    std::fprintf(stderr, "%s: %s\n", toUtf8(request.caption).c_str(), toUtf8(request.text).c_str());
    return IDOK;
}
