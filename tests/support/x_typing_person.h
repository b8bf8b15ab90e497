#pragma once

// A person typing into another program while something else happens on the display: a text field
// (the tests' x_selection_owner, a GTK entry) that has the keyboard, and key after key through
// XTEST to whatever window has it, as a keyboard's keys go, from a thread of its own. Each key
// must reach the field (it tells its new text) before the next goes.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/x_session.h"

namespace vx7::testing {

class TypingPerson {
public:
    // Starts the program and gives its field the keyboard as a person does (a click).
    TypingPerson(XSession& session, const std::filesystem::path& program);
    ~TypingPerson();
    TypingPerson(const TypingPerson&) = delete;
    TypingPerson& operator=(const TypingPerson&) = delete;

    // Whether the field had the keyboard.
    bool ready() const { return ready_; }
    const std::string& window() const { return window_; }

    // Begins typing letters and spaces; returns once the first key reached the field (false when
    // it did not).
    bool start();
    // Types `more` keys after the call, then stops.
    struct Typed {
        // Every key typed, in order.
        std::string keys;
        // Whether each reached the field in turn.
        bool allArrived = true;
    };
    Typed stopAfter(int more);

private:
    void type();
    // Reads the field's reports until it shows what was typed.
    bool fieldShows(const std::string& typed);

    XSession& session_;
    ChildProcess program_;
    std::string window_;
    bool ready_ = false;
    std::thread thread_;
    // Keys still to type; below 0 while told nothing.
    std::atomic<int> more_{-1};
    std::atomic<bool> firstArrived_{false};
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    Typed typed_;
};

} // namespace vx7::testing
