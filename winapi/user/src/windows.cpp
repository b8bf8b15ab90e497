// Window classes and windows.

#include <string>

#include "winapi/src/event_loop.h"
#include "winapi/src/remote_window.h"
#include "winapi/src/window_destroyed.h"
#include "winapi/src/window_table.h"

using namespace winapi::detail;

namespace {

// Class names given as atoms are not supported: every caller names its class.
bool isClassName(LPCWSTR name)
{
    return reinterpret_cast<uintptr_t>(name) >= 0x10000;
}

int orZero(int value)
{
    return value == CW_USEDEFAULT ? 0 : value;
}

void destroyChildren(HWND parent);

// Destroys a window of the calling thread: WM_DESTROY, its children, then WM_NCDESTROY.
void destroy(const std::shared_ptr<Window>& window)
{
    if (window->destroying.exchange(true)) {
        return;
    }
    // Not findable any more from now on.
    window->listener.reset();
    if (auto loop = window->loop.lock()) {
        loop->killTimersOf(window->handle);
    }
    notifyWindowDestroyed(window->handle);
    callWindowProc(window->handle, WM_DESTROY, 0, 0);
    destroyChildren(window->handle);
    callWindowProc(window->handle, WM_NCDESTROY, 0, 0);
    WindowTable::instance().remove(window->handle);
}

void destroyChildren(HWND parent)
{
    auto loop = EventLoop::current();
    for (auto& child : WindowTable::instance().windowsOf(loop.get())) {
        if (child->parent == parent) {
            destroy(child);
        }
    }
}

} // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW) || !windowClass->lpfnWndProc
        || !isClassName(windowClass->lpszClassName) || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto registered = std::make_shared<WindowClass>();
    registered->name = windowClass->lpszClassName;
    registered->proc = windowClass->lpfnWndProc;
    registered->instance = windowClass->hInstance;
    registered->style = windowClass->style;
    if (!WindowTable::instance().registerClass(registered)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    static std::atomic<ATOM> nextAtom{0xC000};
    return nextAtom++;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    auto& table = WindowTable::instance();
    auto windowClass = isClassName(className) ? table.findClass(className) : nullptr;
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) {
        parent = nullptr;
    } else if (parent) {
        auto parentWindow = table.findOrFail(parent);
        if (!parentWindow || parentWindow->isRemote()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }

    auto loop = EventLoop::current();
    auto window = std::make_shared<Window>();
    window->windowClass = windowClass;
    window->proc = windowClass->proc;
    window->title = windowName ? windowName : u"";
    window->style = style;
    window->exStyle = exStyle;
    window->parent = parent;
    window->instance = instance;
    window->messageOnly = messageOnly;
    window->loop = loop;
    window->threadId = loop->threadId();
    window->rect = RECT{orZero(x), orZero(y), orZero(x) + orZero(width), orZero(y) + orZero(height)};
    HWND handle = table.add(window);

    // The creation messages in the system's order.
    MINMAXINFO minMax{};
    minMax.ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
    callWindowProc(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&minMax));

    CREATESTRUCTW create{param,
                         instance,
                         menu,
                         parent,
                         window->rect.bottom - window->rect.top,
                         window->rect.right - window->rect.left,
                         window->rect.top,
                         window->rect.left,
                         static_cast<LONG>(style),
                         windowName,
                         className,
                         exStyle};
    if (!callWindowProc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        window->destroying = true;
        callWindowProc(handle, WM_NCDESTROY, 0, 0);
        table.remove(handle);
        return nullptr;
    }
    RECT client = window->rect;
    callWindowProc(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    if (callWindowProc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        destroy(window);
        return nullptr;
    }
    if (!parent && !messageOnly && !window->destroying) {
        window->listener = WindowListener::publish(loop, handle, windowClass->name);
    }
    return window->destroying ? nullptr : handle;
}

BOOL DestroyWindow(HWND handle)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window) {
        return FALSE;
    }
    auto loop = window->loop.lock();
    if (window->isRemote() || !loop || !loop->isOwnerThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    destroy(window);
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

namespace {

// The window whose user data the index names; null (and the last error) otherwise.
std::shared_ptr<Window> windowForLong(HWND handle, int index)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (window && window->isRemote()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (window && index != GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_INDEX);
        return nullptr;
    }
    return window;
}

} // namespace

LONG_PTR GetWindowLongPtrW(HWND handle, int index)
{
    auto window = windowForLong(handle, index);
    return window ? window->userData.load() : 0;
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    auto window = windowForLong(handle, index);
    return window ? window->userData.exchange(value) : 0;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    if (!isClassName(className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& table = WindowTable::instance();
    auto local = table.findTopLevel(className);
    for (auto it = local.rbegin(); it != local.rend(); ++it) {
        if (!windowName || (*it)->title == windowName) {
            return (*it)->handle;
        }
    }
    // Titles of other processes' windows are not published: only a search by class reaches them.
    if (windowName) {
        return nullptr;
    }
    auto socket = findRemoteWindow(className);
    return socket.empty() ? nullptr : table.remoteProxy(socket);
}
