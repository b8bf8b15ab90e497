#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <windows.h>

#include "src/frontend/frontend.h"
#include "src/frontend/win/sidebar_manager.h"
#include "src/frontend/win/web_view.h"

namespace vx7::frontend::win {

class TrayIcon;

// The stages of the edge collapse.
enum class AnimationState : int { None = 0, Expanding = 1, Collapsing = 2, Collapsed = 3 };

// The widths of the invisible parts of the window rectangle: outer rectangle minus the visible
// frame the desktop window manager draws.
struct FrameMargins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

inline constexpr std::u16string_view windowClassName = u"WindowsFrontend";
inline constexpr std::string_view windowTitle = "Tavimoro 5";
inline constexpr int iconResourceId = 100;
inline constexpr UINT sidebarCallbackMessage = WM_USER;
inline constexpr UINT_PTR animationTimerId = 1;
inline constexpr UINT animationTimerPeriodMs = 15;
inline constexpr std::chrono::milliseconds animationDuration{200};
inline constexpr int collapsedThickness = 3;
// A look-up that has not seen its text this long after the hot key is given up: a later copy,
// by any program, is not searched.
inline constexpr UINT_PTR lookUpTimerId = 2;
inline constexpr UINT lookUpWaitMs = 2000;

// The time source of the edge animation. Tests install a clock they step; null restores
// steady_clock::now.
using AnimationClock = std::chrono::steady_clock::time_point (*)();
void setAnimationClock(AnimationClock clock) noexcept;

// The main window: a resizable top-level window covered by the WebView, with the stored
// geometry, the edge collapse, the hot keys, the notification-area icon and the sidebar docking.
class WindowsFrontend : public Frontend {
public:
    // Reads "alwaysOnTop"; makes no window.
    WindowsFrontend(app::App& app, app::session::Session& session);
    ~WindowsFrontend() override;
    WindowsFrontend(const WindowsFrontend&) = delete;
    WindowsFrontend& operator=(const WindowsFrontend&) = delete;

    void loadApp() override;
    void quit() override;
    void show() override;
    int run() override;
    void setAlwaysOnTop(bool onTop) override;
    void setDocking(Docking docking) override;
    Docking docking() override;
    void executeJavascript(std::string_view script) override;

    // Minimises the main window (show/hide hot key, the icon's menu).
    void minimize();
    // The modal About dialog, owned by the main window.
    void showAboutDialog();

    // v x the window's DPI / 96, in unsigned 32-bit arithmetic.
    UINT scaleForDpi(UINT value) const;
    static float easeInOutExpo(float t);

private:
    friend class TrayIcon;
    friend class WindowsFrontendPeer;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void createWindow();
    void onWebViewCreated();
    // The browser has gone: the window closes as by its close box.
    void onBrowserExited();
    void resizeWebView();
    void onClose();
    void onDpiChanged(const RECT& suggested);
    void onActivate(WORD state);
    void onGetMinMaxInfo(MINMAXINFO& info);

    // Geometry.
    void restorePosition();
    void savePosition();
    bool isPositionValid(int x, int y, int width, int height);
    bool setWindowPosition(int x, int y, int cx, int cy, UINT flags);
    void refreshMonitors();
    // WM_DISPLAYCHANGE: the monitors again, and a window left on none of them brought back.
    void onDisplayChange();
    FrameMargins frameMargins();
    void onWindowPosChanging(WINDOWPOS& pos);
    void keepOnScreen(WINDOWPOS& pos);
    void collapseToEdge();
    void expandFromEdge();
    void onTimer();

    // Hot keys and clipboard look-up.
    void addHotKeys();
    void removeHotKeys();
    void onHotKey(WPARAM id);
    void onClipboardUpdate();
    void onLookUpTimeout();

    HWND window = nullptr;
    std::unique_ptr<WebView> webView;
    std::unique_ptr<TrayIcon> trayIcon;
    bool clipboardLookupPending = false;
    HWND insertAfter;
    std::optional<SidebarManager> sidebar;
    std::vector<RECT> monitorRects;
    RECT restoreRect{};
    AnimationState animationState = AnimationState::None;
    WindowSize animationFrom;
    WindowSize animationTo;
    std::chrono::steady_clock::time_point animationStart{};
    std::chrono::steady_clock::time_point animationEnd{};
};

} // namespace vx7::frontend::win
