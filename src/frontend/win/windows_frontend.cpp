/*
 * The Windows main window: createFrontend makes it, and run fills the monitor list, creates the
 * window, registers hot keys, listens to the clipboard, adds the tray icon and then pumps messages
 * until WM_QUIT. windowProc reaches the object through the pointer stored in the window's user
 * data at WM_CREATE and hands each message to a member handler. The WebView is made
 * asynchronously. Once it exists it is fitted to the client area, shows the loading page and
 * starts the session, whose continuation calls loadApp. Closing saves the position, destroys the
 * window and tells the app to quit.
 */
#include "src/frontend/win/windows_frontend.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "src/app/app.h"
#include "src/platform/platform.h"
#include "src/platform/win/conversions.h"
#include "src/platform/win/windows_platform.h"
#include "src/frontend/win/tray_icon.h"

namespace vx7::frontend {

// The command-line arguments are ignored.
std::unique_ptr<Frontend> createFrontend(app::App& app, app::session::Session& session,
                                         std::span<const std::string_view> /*arguments*/)
{
    return std::make_unique<win::WindowsFrontend>(app, session);
}

} // namespace vx7::frontend

namespace vx7::frontend::win {

using platform::win::toWideString;

namespace {

// The DPI at which the minimum track size is given; scaleForDpi divides by it.
constexpr UINT defaultDpi = 96;
// In 96-DPI pixels; at 144 DPI, onGetMinMaxInfo makes this 485 * 144 / 96 = 727 and the height 310
// * 144 / 96 = 465.
constexpr UINT minimumTrackWidth = 485;
constexpr UINT minimumTrackHeight = 310;

} // namespace

// Only the exact setting value "true" puts the window on top; anything else, including a missing
// value, gives HWND_NOTOPMOST.
WindowsFrontend::WindowsFrontend(app::App& app, app::session::Session& session)
    : Frontend(app, session),
      insertAfter(platform::getSettingsValue("alwaysOnTop") == "true" ? HWND_TOPMOST : HWND_NOTOPMOST)
{
}

WindowsFrontend::~WindowsFrontend()
{
    // DestroyWindow sends WM_DESTROY, which sets window to null through windowProc.
    removeHotKeys();
    if (window != nullptr) {
        DestroyWindow(window);
    }
    // The rest goes in the order of the fields: monitors, sidebar (undocks), icon, web view.
    monitorRects.clear();
    sidebar.reset();
    trayIcon.reset();
    webView.reset();
}

void WindowsFrontend::loadApp()
{
    try {
        webView->navigateToApp();
    } catch (const winrt::hresult_error& error) {
        // Runs inside the session's continuation, which must not throw.
        SPDLOG_ERROR("Failed to navigate to the web application: {}", formatFailureCode(error));
    }
}

void WindowsFrontend::quit()
{
    PostQuitMessage(0);
}

void WindowsFrontend::show()
{
    // An active window gets no WM_ACTIVATE, so its browser would not be brought forward with it.
    const bool wasActive = window != nullptr && GetForegroundWindow() == window;
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    if (wasActive && webView) {
        webView->moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

int WindowsFrontend::run()
{
    // Binds the main thread's queue to this thread before anyone else asks for it.
    platform::win::mainThreadDispatcherQueue();
    // The monitors are read before createWindow, which restores the stored position.
    refreshMonitors();
    createWindow();
    addHotKeys();
    ShowWindow(window, SW_SHOWDEFAULT);
    AddClipboardFormatListener(window);
    // Made once the window exists and the message loop is about to run.
    trayIcon = std::make_unique<TrayIcon>(*this, windowTitle);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) != 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The exit code is WM_QUIT's wParam cut to 32 bits; quit posts 0.
    return static_cast<int>(static_cast<std::uint32_t>(message.wParam));
}

void WindowsFrontend::setAlwaysOnTop(bool onTop)
{
    // Turning it on also restores the window and brings it to the foreground.
    if (onTop) {
        show();
        insertAfter = HWND_TOPMOST;
    } else {
        insertAfter = HWND_NOTOPMOST;
    }
    // SWP_NOSIZE and SWP_NOMOVE make the zero position and size irrelevant; only the z-order is
    // set again.
    setWindowPosition(0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void WindowsFrontend::setDocking(Docking docking)
{
    // No sidebar exists before createWindow, so docking is then ignored and docking() reports
    // None.
    if (sidebar) {
        sidebar->dock(docking);
    }
    if (docking == Docking::None) {
        // Gives the undocked window back the z-order of the stay-on-top setting.
        SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
}

Docking WindowsFrontend::docking()
{
    return sidebar ? sidebar->docking() : Docking::None;
}

void WindowsFrontend::executeJavascript(std::string_view script)
{
    if (webView) {
        webView->executeJavascript(script);
    }
}

UINT WindowsFrontend::scaleForDpi(UINT value) const
{
    // The multiplication comes first, so no precision is lost: 485 at 120 DPI gives 58200 / 96 =
    // 606.
    return value * GetDpiForWindow(window) / defaultDpi;
}

void WindowsFrontend::createWindow()
{
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = &WindowsFrontend::windowProc;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconA(module, MAKEINTRESOURCEA(iconResourceId));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = windowClassName.data();
    RegisterClassExW(&windowClass);

    auto title = toWideString(windowTitle);
    // this travels as the creation parameter for WM_CREATE to store. The zero size is replaced by
    // restorePosition.
    window = CreateWindowExW(0, windowClassName.data(), title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 0, 0, nullptr, nullptr, module, this);
    // The sidebar needs the window handle, and its notifications arrive as sidebarCallbackMessage.
    sidebar.emplace(window, sidebarCallbackMessage);
    restorePosition();

    // The continuation keeps the control, watches for the browser ending and then starts the
    // session through onWebViewCreated.
    auto created = then(WebView::create(window, router), [this](std::unique_ptr<WebView> made) {
        webView = std::move(made);
        webView->setProcessFailedEventHandler([this] { onBrowserExited(); });
        onWebViewCreated();
    });
    // std::system_error derives from std::runtime_error, so both failures named by WebView::create
    // are logged at info level with their text. The window stays up without a browser.
    detach(withErrorHandler(std::move(created), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& exception) {
            SPDLOG_INFO("{}", exception.what());
        } catch (...) {
            SPDLOG_ERROR("Failed to create webview. Unknown error");
        }
    }));
}

void WindowsFrontend::onWebViewCreated()
{
    resizeWebView();
    try {
        webView->showLoadingPage();
    } catch (const winrt::hresult_error& error) {
        // Runs inside the creation's continuation, which must not throw; the session still starts.
        SPDLOG_ERROR("Failed to show the loading page: {}", formatFailureCode(error));
    }
    // The session starts even when the loading page could not be shown.
    app.runSession();
}

void WindowsFrontend::onBrowserExited()
{
    SPDLOG_ERROR("The browser has ended; the main window closes");
    // Through the window's own close, after the browser's event has returned.
    if (window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

void WindowsFrontend::resizeWebView()
{
    if (!webView) {
        return;
    }
    RECT client{};
    GetClientRect(window, &client);
    // The client rectangle starts at 0, 0: its right and bottom are its width and height.
    webView->setBounds(client);
}

LRESULT CALLBACK WindowsFrontend::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<WindowsFrontend*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Handlers during the rest of the creation reach the window through the field.
        self->window = hwnd;
        return 0;
    }
    auto* self = reinterpret_cast<WindowsFrontend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        // Before WM_CREATE (WM_GETMINMAXINFO, WM_NCCREATE): nothing of ours yet.
        return message == WM_GETMINMAXINFO ? 0 : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        // Keeps the destructor and onBrowserExited from using a destroyed handle.
        self->window = nullptr;
        return 0;
    case WM_ACTIVATE:
        // The low word is the activation state (WA_ACTIVE, WA_CLICKACTIVE or WA_INACTIVE).
        self->onActivate(LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        self->onClose();
        return 0;
    case WM_GETMINMAXINFO:
        self->onGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_WINDOWPOSCHANGING:
        self->onWindowPosChanging(*reinterpret_cast<WINDOWPOS*>(lParam));
        return 0;
    case WM_WINDOWPOSCHANGED:
        // Every move or resize refits the browser to the client area before the sidebar hears of
        // it.
        self->resizeWebView();
        if (self->sidebar) {
            self->sidebar->onWindowPosChanged();
        }
        return 0;
    case WM_DISPLAYCHANGE:
        self->onDisplayChange();
        return 0;
    case WM_TIMER:
        // Two timers share WM_TIMER: the edge animation and the look-up wait. Other ids are
        // dropped.
        if (wParam == animationTimerId) {
            self->onTimer();
        } else if (wParam == lookUpTimerId) {
            self->onLookUpTimeout();
        }
        return 0;
    case WM_DPICHANGED:
        // lParam carries the rectangle that Windows suggests for the new DPI.
        self->onDpiChanged(*reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_HOTKEY:
        self->onHotKey(wParam);
        return 0;
    case WM_CLIPBOARDUPDATE:
        self->onClipboardUpdate();
        return 0;
    case sidebarCallbackMessage:
        if (self->sidebar) {
            self->sidebar->onAppBarNotification(wParam, lParam);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void WindowsFrontend::onActivate(WORD state)
{
    // Activation gives the browser the keyboard focus and expands a window collapsed to the screen
    // edge. Deactivation collapses it again.
    if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
        if (webView) {
            webView->moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        expandFromEdge();
    } else if (state == WA_INACTIVE) {
        collapseToEdge();
    }
}

void WindowsFrontend::onGetMinMaxInfo(MINMAXINFO& info)
{
    // Windows enforces this as the smallest size the user can drag the window to.
    info.ptMinTrackSize.x = static_cast<LONG>(scaleForDpi(minimumTrackWidth));
    info.ptMinTrackSize.y = static_cast<LONG>(scaleForDpi(minimumTrackHeight));
}

void WindowsFrontend::onClose()
{
    try {
        savePosition();
    } catch (const std::exception& exception) {
        // The window must still close and the program still quit.
        SPDLOG_ERROR("Failed to save window position: {}", exception.what());
    } catch (...) {
        SPDLOG_ERROR("Failed to save window position: {}", "Unknown error");
    }
    // WM_DESTROY nulls window before app.quit runs.
    DestroyWindow(window);
    app.quit();
}

void WindowsFrontend::onDpiChanged(const RECT& suggested)
{
    // The browser is fitted to the current client area first. The move below raises
    // WM_WINDOWPOSCHANGED, which fits it again.
    resizeWebView();
    // The suggested rectangle is turned into position and size: left 100, top 50, right 900,
    // bottom 650 gives 800 by 600 at 100, 50.
    if (!setWindowPosition(suggested.left, suggested.top, suggested.right - suggested.left,
                           suggested.bottom - suggested.top, SWP_NOACTIVATE)) {
        SPDLOG_ERROR("failed to resize window with error code: {}", GetLastError());
    }
}

} // namespace vx7::frontend::win
