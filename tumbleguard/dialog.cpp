/*
 * Shows the consent dialog as a modal dialog and drives it from question to outcome. A Dialog is
 * built either with a dump path, which prepares a thread-pool work item whose context is a heap
 * UploadJob, or with an exception, which only shows why no report exists and an OK button.
 * dialogProc keeps the Dialog pointer in the window's user data from WM_INITDIALOG on and routes
 * later messages to the members. Ja submits the work item; the worker reports back with WM_APP for
 * success or WM_APP + 1 with an error text. The job belongs to the dialog until uploadStarted is
 * set, and to workCallback from then on.
 */
#include "tumbleguard/dialog.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "src/util/unicode.h"
#include "winapi/shell_execute.h"
#include "winapi/winrt_base.h"

namespace vx7::tumbleguard {

namespace {

// The program's icon, the same as vx7's.
constexpr int iconId = 100;
// Control ids of the text link and the progress bar; they match the ids in the dialog template.
constexpr int linkId = 102;
constexpr int progressId = 103;
// The four buttons, three of which share one place in the template; showButtons shows at most two
// of them and hides the others.
constexpr int buttonIds[] = {IDYES, IDNO, IDOK, IDCANCEL};
// How long the question must have been in view before it takes an answer: a key or click meant
// for another program, or made before the person could read it, must not send the dump.
constexpr UINT_PTR seenTimerId = 1;
// One second, in milliseconds, of uninterrupted view before Ja and Nej are enabled.
constexpr UINT seenForAMomentMs = 1000;

// Put in front of every link's path, so each href is an absolute address.
constexpr std::u16string_view site = u"https://www.valmerik.com";
// The heading that each of the dialog's texts starts with, followed by an empty line.
constexpr std::u16string_view opening = u"Tavimoro afsluttede uventet!\r\n\r\n";

// The parts one after another, in one string grown in place (GCC 12 takes a chain of + on
// temporaries for writes past a string's own buffer when it optimises).
std::u16string joined(std::initializer_list<std::u16string_view> parts)
{
    // Sizes are summed first so one reserve covers the whole result and no append reallocates.
    std::size_t size = 0;
    for (auto part : parts) {
        size += part.size();
    }
    std::u16string text;
    text.reserve(size);
    for (auto part : parts) {
        text.append(part);
    }
    return text;
}

// SysLink markup for one link: the path "/support" with the text "supporten" gives an anchor whose
// href is the site followed by "/support".
std::u16string link(std::u16string_view path, std::u16string_view text)
{
    return joined({u"<a href=\"", site, path, u"\">", text, u"</a>"});
}

std::u16string askText()
{
    return joined({opening,
                   u"Ønsker du at sende en fejlrapport til Valmerik A/S?\r\n\r\nValmerik A/S behandler dine oplysninger i "
                   u"henhold til vores ",
                   link(u"/da/terms", u"privatlivspolitik"), u"."});
}

std::u16string sendingText()
{
    return joined({opening, u"Sender rapport til Valmerik A/S..."});
}

std::u16string sentText()
{
    return joined({opening, u"Rapporten blev sendt.\r\n\r\nVi takker for samarbejdet."});
}

// The path is shown so that the dump, which stays on disk after a failed upload, can be sent by
// hand.
std::u16string uploadErrorText(std::u16string_view error, std::u16string_view path)
{
    return joined({opening, u"Der opstod en fejl under indsendelse af rapporten:\r\n", error,
                   u"\r\n\r\nHvis problemet fortsætter kan du kontakte ", link(u"/support", u"supporten"),
                   u" og indsende rapporten manuelt.\r\n\r\nFilen er placeret på adressen:\r\n", path});
}

std::u16string noReportText(std::u16string_view error)
{
    return joined({opening, u"Det var ikke muligt at producere en fejlrapport grundet fejlen:\r\n", error,
                   u"\r\n\r\nDu kan kontankte Valmerik A/S ", link(u"/support", u"supporten"),
                   u" hvis fejlen fortsætter."});
}

} // namespace

// Rethrowing is the only way to learn the stored exception's type; each handler turns one kind
// into text.
std::u16string exceptionText(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return vx7::util::toUtf16(error.what());
    } catch (const winrt::hresult_error& error) {
        return error.message();
    } catch (...) {
        return u"Unknown exception";
    }
}

// The work item is made here but only submitted on Ja; if its creation fails, work stays null and
// asking() is false, so no Ja/Nej flow runs.
Dialog::Dialog(std::u16string dumpPath) : dumpPath(std::move(dumpPath))
{
    // A copy of the path; the window handle is filled in only when the upload starts.
    job = new UploadJob{this->dumpPath, nullptr};
    work = CreateThreadpoolWork(workCallback, job, nullptr);
}

// Without a work item, asking() is false, so OK works at once and no timer is needed.
Dialog::Dialog(std::exception_ptr exception) : exception(std::move(exception)) {}

Dialog::~Dialog()
{
    if (work) {
        CloseThreadpoolWork(work);
    }
    // After submission, workCallback's unique_ptr frees the job, so deleting it here as well would
    // free it twice.
    if (!uploadStarted) {
        delete job;
    }
}

int Dialog::run()
{
    // Registers the SysLink, standard and progress control classes before the template's controls
    // are created.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LINK_CLASS | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // Template 100 is the consent dialog; this pointer arrives as lParam of WM_INITDIALOG.
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr, dialogProc,
                                     reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW gives 1 only for OK through EndDialog, 0 otherwise, and -1 when the dialog
    // cannot be made, which also counts as 1 here.
    return result != 0 ? 1 : 0;
}

INT_PTR Dialog::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before WM_INITDIALOG find no pointer in the user data and fall through to
    // the default handling.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
        reinterpret_cast<Dialog*>(lParam)->onInitDialog(hwnd);
        return TRUE;
    }
    auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!dialog) {
        return FALSE;
    }
    if (message == WM_CLOSE) {
        EndDialog(hwnd, 0);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        dialog->onCommand(wParam);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        return dialog->onNotify(reinterpret_cast<const NMHDR*>(lParam));
    }
    if (message == WM_PAINT) {
        dialog->onPaint();
        // FALSE lets the default dialog handling still do the painting.
        return FALSE;
    }
    if (message == WM_TIMER) {
        dialog->onTimer(wParam);
        return TRUE;
    }
    // The application message range; onAppMessage acts only on WM_APP and WM_APP + 1.
    if (message >= WM_APP && message <= 0xBFFE) {
        dialog->onAppMessage(message, lParam);
        return TRUE;
    }
    return FALSE;
}

void Dialog::workCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK)
{
    // Taking ownership frees the job when the upload returns; onUploadWork catches every exception
    // itself.
    std::unique_ptr<UploadJob> owned(static_cast<UploadJob*>(context));
    onUploadWork(*owned);
}

void Dialog::onInitDialog(HWND window)
{
    hwnd = window;
    // Shown with the program's icon in the title bar and the window list.
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId));
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (exception) {
        setText(noReportText(exceptionText(exception)));
        showButtons(IDOK, 0);
    } else {
        setText(askText());
        showButtons(IDYES, IDNO);
        // Ja and Nej start disabled; the first WM_PAINT starts the timer that enables them.
        enableAnswers(false);
    }
    center();
}

bool Dialog::asking() const
{
    // True while Ja and Nej are showing: a dump exists and the upload has not begun.
    return work && !uploadStarted;
}

void Dialog::enableAnswers(bool enabled)
{
    EnableWindow(GetDlgItem(hwnd, IDYES), enabled);
    EnableWindow(GetDlgItem(hwnd, IDNO), enabled);
}

// The dialog comes into view (shown, restored or uncovered): the moment starts again, since a
// person typing elsewhere may not have seen it come back either.
void Dialog::onPaint()
{
    if (!asking()) {
        return;
    }
    // SetTimer with an id already in use replaces that timer, so each repaint restarts the full
    // second.
    answerable = false;
    enableAnswers(false);
    SetTimer(hwnd, seenTimerId, seenForAMomentMs, nullptr);
}

void Dialog::onTimer(WPARAM id)
{
    if (id != seenTimerId) {
        return;
    }
    // A one-shot: without KillTimer it would fire again every second.
    KillTimer(hwnd, seenTimerId);
    // Ja may already have been pressed in the meantime, and then nothing is re-enabled.
    if (asking()) {
        answerable = true;
        enableAnswers(true);
    }
}

void Dialog::onCommand(WPARAM wParam)
{
    // Enter (Ja, the default button) and Esc too; the close box still declines.
    if (asking() && !answerable) {
        return;
    }
    switch (wParam) {
    case IDOK:
        EndDialog(hwnd, 1);
        break;
    // Cancel during the upload ends the dialog with 0; the worker keeps going on its own copy of
    // the job.
    case IDCANCEL:
    case IDNO:
        EndDialog(hwnd, 0);
        break;
    case IDYES:
        // Ja stays the default button while hidden: Enter must not send the same file twice.
        if (uploadStarted || !work) {
            break;
        }
        setText(sendingText());
        showItem(progressId, true);
        showButtons(IDCANCEL, 0);
        // Set before submitting, since the worker reads it to send progress and outcome.
        job->hwnd = hwnd;
        // Set before SubmitThreadpoolWork: from here the callback, not the destructor, frees the
        // job.
        uploadStarted = true;
        SubmitThreadpoolWork(work);
        break;
    default:
        break;
    }
}

BOOL Dialog::onNotify(const NMHDR* header)
{
    // Only a click on the text's link, or Return on it, opens anything; other notifications get
    // default handling.
    if (!header || header->idFrom != linkId || (header->code != NM_CLICK && header->code != NM_RETURN)) {
        return FALSE;
    }
    const auto* link = reinterpret_cast<const NMLINK*>(header);
    // Opens the href of the chosen link with its default handler.
    ShellExecuteW(hwnd, u"open", link->item.szUrl, nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
}

void Dialog::onAppMessage(UINT message, LPARAM lParam)
{
    if (message == WM_APP) {
        setText(sentText());
    } else if (message == WM_APP + 1) {
        // The worker uses SendMessageW, which waits until this returns, so the text behind lParam
        // stays valid while uploadErrorText copies it.
        setText(uploadErrorText(reinterpret_cast<const char16_t*>(lParam), dumpPath));
    } else {
        return;
    }
    // Either outcome ends the upload: the bar goes and only OK remains.
    showItem(progressId, false);
    showButtons(IDOK, 0);
}

void Dialog::center()
{
    RECT desktop{};
    RECT dialog{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(hwnd, &dialog);
    int width = dialog.right - dialog.left;
    int height = dialog.bottom - dialog.top;
    // Centred on the desktop: with a desktop 1920 wide and a dialog 400 wide, x = 0 + (1920 - 400)
    // / 2 = 760; SWP_NOSIZE keeps the size.
    SetWindowPos(hwnd, nullptr, desktop.left + (desktop.right - desktop.left - width) / 2,
                 desktop.top + (desktop.bottom - desktop.top - height) / 2, 0, 0, SWP_NOSIZE);
}

void Dialog::setText(const std::u16string& text)
{
    // The SysLink control turns the text's anchors into clickable links.
    SetDlgItemTextW(hwnd, linkId, text.c_str());
}

void Dialog::showButtons(int first, int second)
{
    // Button ids are all nonzero, so a second argument of 0 shows only the first button.
    for (int id : buttonIds) {
        showItem(id, id == first || id == second);
    }
}

void Dialog::showItem(int id, bool visible)
{
    ShowWindow(GetDlgItem(hwnd, id), visible ? SW_SHOW : SW_HIDE);
}

} // namespace vx7::tumbleguard
