#pragma once

// A plain top-level window that records the messages posted or sent to it.

#include <vector>

#include "windows.h"

namespace winapi_test {

class RecordingWindow {
public:
    RecordingWindow();
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND handle() const { return handle_; }
    // Destroys the window now; the destructor then does nothing.
    void destroy();

    // Messages of one kind, in order of arrival.
    std::vector<MSG> received(UINT message) const;

private:
    static LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    std::vector<MSG> messages_;
};

} // namespace winapi_test
