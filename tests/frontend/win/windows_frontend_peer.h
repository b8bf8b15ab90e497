#pragma once

#include <vector>

#include "src/frontend/win/windows_frontend.h"

namespace vx7::frontend::win {

// The main window's inner state and steps, for tests.
class WindowsFrontendPeer {
public:
    explicit WindowsFrontendPeer(WindowsFrontend& frontend) : frontend(frontend) {}

    // What run does before it shows the window: the monitors, then the window and the browser.
    void createWindow()
    {
        frontend.refreshMonitors();
        frontend.createWindow();
    }

    static LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return WindowsFrontend::windowProc(hwnd, message, wParam, lParam);
    }

    HWND window() const { return frontend.window; }
    bool hasWebView() const { return frontend.webView != nullptr; }
    HWND insertAfter() const { return frontend.insertAfter; }
    const std::vector<RECT>& monitorRects() const { return frontend.monitorRects; }
    AnimationState animationState() const { return frontend.animationState; }
    RECT restoreRect() const { return frontend.restoreRect; }
    FrameMargins frameMargins() { return frontend.frameMargins(); }
    bool isPositionValid(int x, int y, int width, int height)
    {
        return frontend.isPositionValid(x, y, width, height);
    }
    void restorePosition() { frontend.restorePosition(); }
    void savePosition() { frontend.savePosition(); }
    void keepOnScreen(WINDOWPOS& pos) { frontend.keepOnScreen(pos); }

private:
    WindowsFrontend& frontend;
};

} // namespace vx7::frontend::win
