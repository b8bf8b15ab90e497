// The global hot keys and the clipboard look-up of the main window.

#include "src/frontend/win/windows_frontend_hot_keys.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/frontend/win/windows_frontend.h"
#include "src/platform/win/conversions.h"
#include "winapi/clipboard.h"
#include "winapi/desktop.h"

namespace vx7::frontend::win {

namespace {

constexpr int lookUpHotKey = 1;
constexpr int showHideHotKey = 2;

// Closes the clipboard on every way out.
class ClipboardGuard {
public:
    ClipboardGuard() = default;
    ~ClipboardGuard() { CloseClipboard(); }
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;
};

class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HANDLE memory) : memory(memory) {}
    ~GlobalLockGuard() { GlobalUnlock(memory); }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

private:
    HANDLE memory;
};

// Code points of UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

void WindowsFrontend::addHotKeys()
{
    if (!RegisterHotKey(window, lookUpHotKey, MOD_CONTROL | MOD_ALT, 'C')) {
        SPDLOG_ERROR("Failed registering hot key");
    }
    if (!RegisterHotKey(window, showHideHotKey, MOD_CONTROL | MOD_ALT, 'S')) {
        SPDLOG_ERROR("Failed registering hot key");
    }
}

void WindowsFrontend::removeHotKeys()
{
    // A destroyed window took its hot keys with it.
    if (!window) {
        return;
    }
    if (!UnregisterHotKey(window, lookUpHotKey)) {
        SPDLOG_ERROR("Failed unregistering search hot key");
    }
    if (!UnregisterHotKey(window, showHideHotKey)) {
        SPDLOG_ERROR("Failed unregistering show/hide hot key");
    }
}

void WindowsFrontend::onHotKey(WPARAM id)
{
    switch (id) {
    case lookUpHotKey:
        simulateCopyKeystroke();
        clipboardLookupPending = true;
        // Waits a while only: a copy long after the key may be anything (a password).
        SetTimer(window, lookUpTimerId, lookUpWaitMs, nullptr);
        break;
    case showHideHotKey:
        if (GetForegroundWindow() == window) {
            minimize();
        } else {
            // The person asks for the search: the page shows it ready to type in. Any other way
            // back to the window leaves the page as it was.
            notifyShowSearch();
            show();
        }
        break;
    default:
        break;
    }
}

void WindowsFrontend::onClipboardUpdate()
{
    if (!clipboardLookupPending) {
        return;
    }
    clipboardLookupPending = false;
    KillTimer(window, lookUpTimerId);
    try {
        auto text = readClipboardText();
        externalSearch(text);
        // The text itself stays out of the log.
        SPDLOG_INFO("Clipboard text: {} characters", characterCount(text));
    } catch (const std::exception& error) {
        SPDLOG_INFO("Failed getting clipboard text: {}", error.what());
    }
    show();
}

void WindowsFrontend::onLookUpTimeout()
{
    KillTimer(window, lookUpTimerId);
    if (clipboardLookupPending) {
        clipboardLookupPending = false;
        SPDLOG_INFO("Clipboard look-up given up: nothing was copied within {} seconds", lookUpWaitMs / 1000);
    }
}

void WindowsFrontend::minimize()
{
    ShowWindow(window, SW_MINIMIZE);
}

void simulateCopyKeystroke()
{
    bool shift = isKeyDown(VK_SHIFT);
    bool alt = isKeyDown(VK_MENU);
    bool control = isKeyDown(VK_CONTROL);
    std::vector<INPUT> inputs;
    if (shift) {
        inputs.push_back(keyUpInput(VK_SHIFT));
    }
    if (alt) {
        inputs.push_back(keyUpInput(VK_MENU));
    }
    if (!control) {
        inputs.push_back(keyDownInput(VK_CONTROL));
    }
    inputs.push_back(keyDownInput('C'));
    inputs.push_back(keyUpInput('C'));
    if (!control) {
        inputs.push_back(keyUpInput(VK_CONTROL));
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::string readClipboardText()
{
    if (!OpenClipboard(nullptr)) {
        throw std::runtime_error("Failed opening clipboard");
    }
    ClipboardGuard clipboard;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* text = data ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr;
    if (!text) {
        throw std::runtime_error("Failed getting clipboard data");
    }
    GlobalLockGuard lock(data);
    return platform::win::toUtf8String(text);
}

bool isKeyDown(int virtualKey)
{
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

INPUT keyDownInput(WORD virtualKey)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki = KEYBDINPUT{virtualKey, 0, 0, 0, 0};
    return input;
}

INPUT keyUpInput(WORD virtualKey)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki = KEYBDINPUT{virtualKey, 0, KEYEVENTF_KEYUP, 0, 0};
    return input;
}

} // namespace vx7::frontend::win
