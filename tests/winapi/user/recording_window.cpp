/*
 * Implements the recording window used by the notification-area tests. The constructor registers a
 * class, creates the window and stores `this` in `GWLP_USERDATA`. The static `windowProc` then
 * appends every message it sees to `messages_`, and `received` filters them by kind. Messages sent
 * before `this` is stored, or after `destroy` clears it, are passed on unrecorded.
 */
#include "recording_window.h"

namespace winapi_test {

RecordingWindow::RecordingWindow()
{
    WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = u"RecordingWindow";
    RegisterClassExW(&windowClass);
    handle_ = CreateWindowExW(0, u"RecordingWindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow()
{
    destroy();
}

void RecordingWindow::destroy()
{
    if (handle_) {
        // Cleared first so that messages sent during destruction find no object and are not
        // recorded.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
}

std::vector<MSG> RecordingWindow::received(UINT message) const
{
    std::vector<MSG> found;
    for (const auto& msg : messages_) {
        if (msg.message == message) {
            found.push_back(msg);
        }
    }
    return found;
}

LRESULT RecordingWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        self->messages_.push_back(MSG{window, message, wParam, lParam, 0, {}, 0});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace winapi_test
