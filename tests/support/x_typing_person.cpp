#include "tests/support/x_typing_person.h"

#include "tests/support/deadline.h"
#include "tests/support/x_actions.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vx7::testing {

namespace {

// What the field held before the first key (x_selection_owner's word).
constexpr std::size_t fieldTextBefore = 5;
// Spaces among the letters: a space presses the focused button of a dialog that took the keyboard.
constexpr std::string_view keysToType = "hej med dig ";

} // namespace

TypingPerson::TypingPerson(XSession& session, const std::filesystem::path& program)
    : session_(session), program_(program, {"nothing"}, session.environment())
{
    window_ = waitForWindow(session_, "^Selection owner nothing$");
    ready_ = !window_.empty() && clickIntoWindow(session_, window_) && program_.waitForLine("ready");
}

TypingPerson::~TypingPerson()
{
    stopAfter(0);
}

bool TypingPerson::start()
{
    thread_ = std::thread([this] { type(); });
    return pollUntil([this] { return firstArrived_ || ended_; }) && firstArrived_;
}

TypingPerson::Typed TypingPerson::stopAfter(int more)
{
    more_ = more;
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    return typed_;
}

void TypingPerson::type()
{
    Display* display = XOpenDisplay(session_.display().c_str());
    if (!display) {
        std::lock_guard lock(mutex_);
        typed_.allArrived = false;
        ended_ = true;
        return;
    }
    std::string typed;
    for (std::size_t i = 0; more_ != 0; ++i) {
        char key = keysToType[i % keysToType.size()];
        KeySym keysym = key == ' ' ? XK_space : XStringToKeysym(std::string(1, key).c_str());
        KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        typed += key;
        bool arrived = fieldShows(typed);
        {
            std::lock_guard lock(mutex_);
            typed_.keys = typed;
            typed_.allArrived = arrived;
        }
        if (!arrived) {
            break;
        }
        firstArrived_ = true;
        if (more_ > 0) {
            --more_;
        }
    }
    XCloseDisplay(display);
    ended_ = true;
}

bool TypingPerson::fieldShows(const std::string& typed)
{
    // "text: " and the field's whole text, after each change; the keys go in where the click put
    // the cursor.
    while (auto line = program_.readLine(std::chrono::seconds(10))) {
        if (line->starts_with("text: ")) {
            auto text = line->substr(6);
            if (text.size() == fieldTextBefore + typed.size() && text.find(typed) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

} // namespace vx7::testing
