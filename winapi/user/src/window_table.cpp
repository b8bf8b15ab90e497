#include "winapi/src/window_table.h"

#include <algorithm>

#include "winapi/src/event_loop.h"
#include "winapi/src/remote_window.h"

namespace winapi::detail {

std::u16string foldClassName(std::u16string_view name)
{
    std::u16string folded(name);
    for (auto& c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

Window::Window() = default;
Window::~Window() = default;

WindowTable& WindowTable::instance()
{
    // Never destroyed: windows of threads that end during exit still find it.
    static auto* table = new WindowTable;
    return *table;
}

bool WindowTable::registerClass(std::shared_ptr<const WindowClass> windowClass)
{
    std::lock_guard lock(mutex_);
    return classes_.try_emplace(foldClassName(windowClass->name), std::move(windowClass)).second;
}

std::shared_ptr<const WindowClass> WindowTable::findClass(std::u16string_view name) const
{
    std::lock_guard lock(mutex_);
    auto it = classes_.find(foldClassName(name));
    return it == classes_.end() ? nullptr : it->second;
}

HWND WindowTable::add(std::shared_ptr<Window> window)
{
    std::lock_guard lock(mutex_);
    nextHandle_ += 2;
    auto handle = reinterpret_cast<HWND>(nextHandle_);
    window->handle = handle;
    windows_.emplace(handle, std::move(window));
    return handle;
}

std::shared_ptr<Window> WindowTable::find(HWND handle) const
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> WindowTable::findOrFail(HWND handle) const
{
    auto window = find(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

void WindowTable::remove(HWND handle)
{
    std::shared_ptr<Window> removed;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(handle);
    if (it != windows_.end()) {
        removed = std::move(it->second);
        windows_.erase(it);
    }
}

std::vector<std::shared_ptr<Window>> WindowTable::findTopLevel(std::u16string_view className) const
{
    auto folded = foldClassName(className);
    std::vector<std::shared_ptr<Window>> found;
    std::lock_guard lock(mutex_);
    for (const auto& [handle, window] : windows_) {
        if (!window->isRemote() && !window->parent && !window->messageOnly && !window->destroying
            && window->windowClass && foldClassName(window->windowClass->name) == folded) {
            found.push_back(window);
        }
    }
    std::ranges::sort(found, {}, [](const auto& window) { return reinterpret_cast<uintptr_t>(window->handle); });
    return found;
}

std::vector<std::shared_ptr<Window>> WindowTable::windowsOf(const EventLoop* loop) const
{
    std::vector<std::shared_ptr<Window>> found;
    std::lock_guard lock(mutex_);
    for (const auto& [handle, window] : windows_) {
        if (!window->isRemote() && window->loop.lock().get() == loop) {
            found.push_back(window);
        }
    }
    return found;
}

HWND WindowTable::remoteProxy(const std::string& socketPath)
{
    {
        std::lock_guard lock(mutex_);
        auto it = proxies_.find(socketPath);
        if (it != proxies_.end() && windows_.contains(it->second)) {
            return it->second;
        }
    }
    auto window = std::make_shared<Window>();
    window->remoteSocket = socketPath;
    auto handle = add(std::move(window));
    std::lock_guard lock(mutex_);
    proxies_[socketPath] = handle;
    return handle;
}

LRESULT callWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (!window || !window->proc) {
        return 0;
    }
    return window->proc(handle, message, wParam, lParam);
}

void discardWindow(const std::shared_ptr<Window>& window)
{
    window->destroying = true;
    window->listener.reset();
    WindowTable::instance().remove(window->handle);
}

} // namespace winapi::detail
