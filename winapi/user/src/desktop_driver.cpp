#include "winapi/src/desktop_driver.h"

#include <mutex>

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

MessageBoxAnswerer messageBoxAnswerer()
{
    std::lock_guard lock(driver().mutex);
    return driver().messageBoxAnswerer;
}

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
