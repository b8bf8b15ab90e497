/*
 * Installs a message-box answerer that records each request under the mutex and returns the fixed
 * button.
 */
#include "winapi/testing/message_boxes.h"

#include "winapi/src/desktop_driver.h"

namespace winapi::testing {

ScopedMessageBoxes::ScopedMessageBoxes(int answer)
{
    // The answerer captures this, so it has to be removed before the object is gone, as the
    // destructor does.
    winapi::detail::setMessageBoxAnswerer([this, answer](const winapi::detail::MessageBoxRequest& request) {
        std::lock_guard lock(mutex_);
        shown_.push_back({request.owner, request.text, request.caption, request.type});
        return answer;
    });
}

ScopedMessageBoxes::~ScopedMessageBoxes()
{
    winapi::detail::setMessageBoxAnswerer(nullptr);
}

std::vector<ShownMessageBox> ScopedMessageBoxes::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

} // namespace winapi::testing
