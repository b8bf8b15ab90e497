#pragma once

#include <exception>
#include <string>

#include <windows.h>

#include "winapi/dialog.h"
#include "winapi/thread_pool_work.h"

namespace vx7::tumbleguard {

// The consent dialog: asks whether to send the crash report, shows the upload's progress and
// outcome, or, for a dump that could not be written, why. Nobody asked for it: it may appear while
// the person types into another program, so the question answers no key or click until it has
// been in view for a moment (its buttons are disabled until then), each time it comes into view.
class Dialog {
public:
    explicit Dialog(std::u16string dumpPath);
    explicit Dialog(std::exception_ptr exception);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // 1 when ended with OK (or when the dialog could not be made), 0 with No, Cancel or the close box.
    int run();

private:
    // What the upload needs, its own copy: the dialog may be gone before the upload ends.
    struct UploadJob {
        std::u16string dumpPath;
        HWND hwnd = nullptr;
    };

    static INT_PTR dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void CALLBACK workCallback(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work);
    static void onUploadWork(const UploadJob& job);

    void onInitDialog(HWND hwnd);
    void onCommand(WPARAM wParam);
    BOOL onNotify(const NMHDR* header);
    void onAppMessage(UINT message, LPARAM lParam);
    void onPaint();
    void onTimer(WPARAM id);
    // Asking, with Ja and Nej.
    bool asking() const;
    void enableAnswers(bool enabled);
    void center();
    void setText(const std::u16string& text);
    void showButtons(int first, int second);
    void showItem(int id, bool visible);

    std::u16string dumpPath;
    std::exception_ptr exception;
    HWND hwnd = nullptr;
    PTP_WORK work = nullptr;
    // The work item's context: the dialog's until the upload starts, the upload's from then on.
    UploadJob* job = nullptr;
    bool uploadStarted = false;
    // The question has been in view for a moment.
    bool answerable = false;
};

// The text of the exception: what() for a standard exception, the message of a Windows Runtime
// error, "Unknown exception" for anything else.
std::u16string exceptionText(std::exception_ptr exception);

} // namespace vx7::tumbleguard
