#pragma once

// Another program on the headless desktop, played by the test: a top-level window on the
// calling thread that copies when it is the foreground window and gets Ctrl+C, and that can use
// the clipboard as any program does.

#include <string>

#include "winapi/testing/desktop.h"

namespace winapi::testing {

class OtherProgram {
public:
    OtherProgram();
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    HWND window() const { return window_.handle(); }
    // The user clicks it: it becomes the foreground window.
    void activate() { window_.activate(); }

    // What the program does with Ctrl+C, in its own time (a message to its window).
    void copiesTextOnCtrlC(std::u16string text);
    void copiesImageOnCtrlC();
    void copiesNothingOnCtrlC();
    // How many times Ctrl+C reached it while it was in front.
    int ctrlCCount() const { return ctrlC_; }

    // Clipboard changes made by this program at once.
    void copyText(std::u16string_view text);
    void copyImage();
    // Keeps the clipboard open, so that other windows cannot open it.
    void holdClipboard();
    // Opens and keeps the clipboard when it is next changed, before the listeners registered
    // after this program hear of the change.
    void holdClipboardOnNextChange() { holdOnChange_ = true; }
    void releaseClipboard();

private:
    enum class Answer { Text, Image, Nothing };
    void answerCtrlC();

    OtherProgramWindow window_;
    int observer_ = 0;
    Answer answer_ = Answer::Nothing;
    std::u16string text_;
    int ctrlC_ = 0;
    bool holdOnChange_ = false;
};

} // namespace winapi::testing
