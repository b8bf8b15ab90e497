#pragma once

// Whether a button of the person's is held at the point the server's events have reached, and how
// many keys the person has let go. Told by XInput 2's raw events, which come in the same order as
// the window manager's changes and whatever device or program moves the pointer, so that a handler
// learns what held when its event was sent, not what holds now. Where the pointer was at a press
// is told by the crossing events that came before it (see XWindows). Watched only while a window of
// ours is docked, the one thing that asks; the presses alone always, for the window manager's
// offers of the keyboard. GTK thread only.

#include <functional>
#include <set>
#include <utility>

union _XEvent;

namespace winapi::detail {

class XPersonInput {
public:
    // Null without XInput 2 (nothing is then taken for the person's resize).
    static XPersonInput* get();

    // Starts or stops watching.
    void watch(bool wanted);
    // Has the server send the presses of buttons from now on, for pressQueued.
    void watchPresses();
    // Whether a press of a button waits in the queue behind the event being handled: the person
    // pressed on after it.
    bool pressQueued();
    // Called when the first button is pressed, and when the last one is let go (the window manager
    // had the release first, and is done with what the press began).
    void onPress(std::function<void()> pressed) { pressed_ = std::move(pressed); }
    void onRelease(std::function<void()> released) { released_ = std::move(released); }
    // A button is held.
    bool held() const { return !held_.empty(); }
    // How many keys have been let go since watching began.
    unsigned long keysLetGo() const { return keysLetGo_; }

private:
    explicit XPersonInput(int opcode);
    bool onEvent(_XEvent& event);

    int opcode_;
    bool watching_ = false;
    bool pressesWatched_ = false;
    // By device and button: a press comes once from the device and once from the pointer it
    // drives.
    std::set<std::pair<int, int>> held_;
    unsigned long keysLetGo_ = 0;
    std::function<void()> pressed_;
    std::function<void()> released_;
};

} // namespace winapi::detail
