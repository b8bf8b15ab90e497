// Modal dialogs from templates on the headless desktop.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "winapi/dialog.h"
#include "winapi/program.h"
#include "winapi/resources.h"
#include "winapi/src/event_loop.h"
#include "winapi/src/x11/gtk/gtk_dialog_view.h"
#include "winapi/src/modal_loop.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/src/window_table.h"
#include "winapi/src/desktop_driver.h"

namespace winapi::detail {

namespace {

constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr std::u16string_view dialogClass = u"#32770";
constexpr std::u16string_view progressClass = u"msctls_progress32";

struct Control {
    HWND dialog = nullptr;
    int id = 0;
    bool defaultButton = false;
    bool progress = false;
    ProgressState progressState;
};

struct Dialog {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Dialog>> dialogs;
    std::map<HWND, Control> controls;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::shared_ptr<Dialog> dialogOf(HWND window)
{
    std::lock_guard lock(registry().mutex);
    auto found = registry().dialogs.find(window);
    return found == registry().dialogs.end() ? nullptr : found->second;
}

LRESULT dialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto dialog = dialogOf(window);
    if (!dialog || !dialog->proc) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (INT_PTR handled = dialog->proc(window, message, wParam, lParam)) {
        return handled;
    }
    if (message == WM_SETICON) {
        // The dialog's icon is the window's, kept as for any window.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_CLOSE) {
        // As the close box does when the dialog leaves it to the system.
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return message == WM_NCCREATE ? TRUE : 0;
}

LRESULT controlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PBM_SETRANGE32 || message == PBM_SETPOS) {
        std::lock_guard lock(registry().mutex);
        auto found = registry().controls.find(window);
        if (found == registry().controls.end() || !found->second.progress) {
            return 0;
        }
        auto& state = found->second.progressState;
        if (message == PBM_SETPOS) {
            int previous = state.position;
            state.position = static_cast<int>(wParam);
            return previous;
        }
        LRESULT previous = (state.low & 0xFFFF) | ((state.high & 0xFFFF) << 16);
        state.low = static_cast<int>(wParam);
        state.high = static_cast<int>(lParam);
        return previous;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(std::u16string_view name, WNDPROC proc)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = proc;
    std::u16string text(name);
    windowClass.lpszClassName = text.c_str();
    // Already there from an earlier call: fine.
    RegisterClassExW(&windowClass);
}

void registerStandardClasses()
{
    static std::once_flag done;
    std::call_once(done, [] {
        registerClass(dialogClass, dialogWindowProc);
        registerClass(u"button", controlWindowProc);
        registerClass(u"static", controlWindowProc);
    });
}

// Dialog units of the dialog font (8 point) in pixels.
int horizontalPixels(short units)
{
    return units * 6 / 4;
}

int verticalPixels(short units)
{
    return units * 13 / 8;
}

std::shared_ptr<Window> windowOf(HWND handle)
{
    auto window = WindowTable::instance().findOrFail(handle);
    if (window && window->isRemote()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return window;
}

void destroyDialog(HWND dialog)
{
    std::vector<HWND> children;
    {
        std::lock_guard lock(registry().mutex);
        for (auto it = registry().controls.begin(); it != registry().controls.end();) {
            if (it->second.dialog == dialog) {
                children.push_back(it->first);
                it = registry().controls.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HWND child : children) {
        DestroyWindow(child);
    }
    DestroyWindow(dialog);
    std::lock_guard lock(registry().mutex);
    registry().dialogs.erase(dialog);
}

HWND createDialog(const resources::DialogTemplate& dialogTemplate, HINSTANCE instance, HWND owner, DLGPROC proc)
{
    HWND dialog = CreateWindowExW(0, dialogClass.data(), dialogTemplate.caption, dialogTemplate.style & ~WS_VISIBLE,
                                  horizontalPixels(dialogTemplate.x), verticalPixels(dialogTemplate.y),
                                  horizontalPixels(dialogTemplate.width), verticalPixels(dialogTemplate.height), owner,
                                  nullptr, instance, nullptr);
    if (!dialog) {
        return nullptr;
    }
    {
        std::lock_guard lock(registry().mutex);
        registry().dialogs[dialog] = std::make_shared<Dialog>(Dialog{proc, false, 0});
    }
    for (const auto& item : dialogTemplate.items) {
        // A template's controls are the dialog's children whatever their style says (a hidden
        // control's may be 0), as the dialog manager makes them.
        HWND control = CreateWindowExW(0, item.className, item.text, item.style | WS_CHILD, horizontalPixels(item.x),
                                       verticalPixels(item.y), horizontalPixels(item.width),
                                       verticalPixels(item.height), dialog,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
        if (!control) {
            DWORD error = GetLastError();
            destroyDialog(dialog);
            SetLastError(error);
            return nullptr;
        }
        std::lock_guard lock(registry().mutex);
        registry().controls[control] = Control{dialog, item.id,
                                               foldClassName(item.className) == u"button" && (item.style & 0xF) == BS_DEFPUSHBUTTON,
                                               foldClassName(item.className) == progressClass, {}};
    }
    return dialog;
}

// Enter gives the default push button's command (IDOK when there is none), Esc IDCANCEL.
bool handleDialogKey(HWND dialog, const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || msg.hwnd != dialog) {
        return false;
    }
    int command = 0;
    if (msg.wParam == VK_ESCAPE) {
        command = IDCANCEL;
    } else if (msg.wParam == VK_RETURN) {
        command = IDOK;
        std::lock_guard lock(registry().mutex);
        for (const auto& [handle, control] : registry().controls) {
            if (control.dialog == dialog && control.defaultButton) {
                command = control.id;
            }
        }
    } else {
        return true;
    }
    SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(GetDlgItem(dialog, command)));
    return true;
}

} // namespace

std::optional<ProgressState> progressOf(HWND control)
{
    std::lock_guard lock(registry().mutex);
    auto found = registry().controls.find(control);
    if (found == registry().controls.end() || !found->second.progress) {
        return std::nullopt;
    }
    return found->second.progressState;
}

std::vector<HWND> dialogControls(HWND dialog)
{
    // Handles grow with each window made, so the map's order is the template's.
    std::vector<HWND> controls;
    std::lock_guard lock(registry().mutex);
    for (const auto& [handle, control] : registry().controls) {
        if (control.dialog == dialog) {
            controls.push_back(handle);
        }
    }
    return controls;
}

void notifyLinkClick(HWND dialog, int id, int index)
{
    auto links = linkUrls(windowText(GetDlgItem(dialog, id)));
    NMLINK link{};
    link.hdr = NMHDR{GetDlgItem(dialog, id), static_cast<UINT_PTR>(id), NM_CLICK};
    link.item.iLink = index;
    if (index >= 0 && static_cast<std::size_t>(index) < links.size()) {
        const auto& url = links[static_cast<std::size_t>(index)];
        std::copy_n(url.begin(), std::min<std::size_t>(url.size(), L_MAX_URL_LENGTH - 1), link.item.szUrl);
    }
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&link));
}

std::u16string windowText(HWND handle)
{
    auto window = windowOf(handle);
    return window ? window->title : std::u16string();
}

std::vector<std::u16string> linkUrls(std::u16string_view markup)
{
    std::vector<std::u16string> urls;
    for (std::size_t at = 0; (at = markup.find(u"<a", at)) != std::u16string_view::npos;) {
        auto close = markup.find(u'>', at);
        if (close == std::u16string_view::npos) {
            break;
        }
        auto tag = markup.substr(at, close - at);
        std::u16string url;
        auto href = tag.find(u"href=\"");
        if (href != std::u16string_view::npos) {
            auto start = href + 6;
            auto end = tag.find(u'"', start);
            url = std::u16string(tag.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
        }
        if (tag.size() == 2 || tag[2] == u' ') {
            urls.push_back(std::move(url));
        }
        at = close;
    }
    return urls;
}

} // namespace winapi::detail

using namespace winapi::detail;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls)
{
    if (!controls || controls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        return FALSE;
    }
    registerStandardClasses();
    if (controls->dwICC & ICC_LINK_CLASS) {
        registerClass(u"SysLink", controlWindowProc);
    }
    if (controls->dwICC & ICC_PROGRESS_CLASS) {
        registerClass(progressClass, controlWindowProc);
    }
    return TRUE;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam)
{
    auto id = reinterpret_cast<ULONG_PTR>(templateName);
    const auto* dialogTemplate = id < 0x10000 ? winapi::resources::findDialog(static_cast<int>(id)) : nullptr;
    if (!dialogTemplate) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    bool onScreen = gtkReady();
    if (!onScreen && !hasModalIdleHandler()) {
        // Nobody can see or answer it on this desktop.
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    registerStandardClasses();
    HWND dialog = createDialog(*dialogTemplate, instance, owner, dialogProc);
    if (!dialog) {
        return -1;
    }
    auto state = dialogOf(dialog);
    // The owner takes no input while the dialog is open; a dialog over a dialog leaves that to
    // the outer one.
    bool reenableOwner = owner && IsWindowEnabled(owner);
    if (reenableOwner) {
        EnableWindow(owner, FALSE);
    }
    callWindowProc(dialog, WM_INITDIALOG, 0, initParam);
    ShowWindow(dialog, SW_SHOW);
    std::unique_ptr<GtkDialogView> view;
    if (onScreen && !state->ended) {
        view = std::make_unique<GtkDialogView>(dialog, owner, *dialogTemplate);
    } else if (!state->ended) {
        // On the headless desktop it is in view as soon as it is shown.
        PostMessageW(dialog, WM_PAINT, 0, 0);
    }
    runModalLoop([&] { return state->ended; },
                 {.translate = [dialog](const MSG& msg) { return handleDialogKey(dialog, msg); },
                  .idle =
                      [dialog, &view] {
                          runModalIdleHandler(dialog);
                          if (view) {
                              view->refresh();
                          }
                      }});
    view.reset();
    if (reenableOwner) {
        EnableWindow(owner, TRUE);
    }
    destroyDialog(dialog);
    return state->result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    auto state = dialogOf(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->result = result;
    state->ended = true;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard lock(registry().mutex);
    for (const auto& [handle, control] : registry().controls) {
        if (control.dialog == dialog && control.id == id) {
            return handle;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    auto window = windowOf(GetDlgItem(dialog, id));
    if (!window) {
        return FALSE;
    }
    window->title = text ? text : u"";
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}
