#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "winapi/message_box.h"

namespace winapi::testing {

struct ShownMessageBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// For the scope, message boxes of the process are recorded and answered with the given button.
class ScopedMessageBoxes {
public:
    explicit ScopedMessageBoxes(int answer = IDOK);
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

    std::vector<ShownMessageBox> shown() const;

private:
    mutable std::mutex mutex_;
    std::vector<ShownMessageBox> shown_;
};

} // namespace winapi::testing
