#include "winapi/testing/other_program.h"

#include <cstring>

#include "winapi/clipboard.h"
#include "winapi/src/keyboard_state.h"

namespace winapi::testing {

namespace {

constexpr UINT copyMessage = WM_APP + 0x7C;

HGLOBAL globalCopy(const void* data, std::size_t size)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    return memory;
}

// Replaces the clipboard's contents as a program does on copying.
void setClipboard(HWND owner, UINT format, HGLOBAL memory)
{
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    SetClipboardData(format, memory);
    CloseClipboard();
}

} // namespace

OtherProgram::OtherProgram()
    : window_(RECT{200, 200, 800, 600}, [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
          if (message == WM_CLIPBOARDUPDATE && holdOnChange_) {
              holdOnChange_ = false;
              holdClipboard();
              return 0;
          }
          if (message != copyMessage) {
              return std::nullopt;
          }
          answerCtrlC();
          return 0;
      })
{
    AddClipboardFormatListener(window());
    observer_ = winapi::detail::addInputObserver([this](const KEYBDINPUT& key) {
        bool pressed = !(key.dwFlags & KEYEVENTF_KEYUP);
        if (pressed && key.wVk == 'C' && winapi::detail::keyDown(VK_CONTROL) && !winapi::detail::keyDown(VK_MENU)
            && GetForegroundWindow() == window()) {
            PostMessageW(window(), copyMessage, 0, 0);
        }
    });
}

OtherProgram::~OtherProgram()
{
    winapi::detail::removeInputObserver(observer_);
    releaseClipboard();
}

void OtherProgram::copiesTextOnCtrlC(std::u16string text)
{
    answer_ = Answer::Text;
    text_ = std::move(text);
}

void OtherProgram::copiesImageOnCtrlC()
{
    answer_ = Answer::Image;
}

void OtherProgram::copiesNothingOnCtrlC()
{
    answer_ = Answer::Nothing;
}

void OtherProgram::copyText(std::u16string_view text)
{
    std::u16string terminated(text);
    setClipboard(window(), CF_UNICODETEXT, globalCopy(terminated.c_str(), (terminated.size() + 1) * sizeof(char16_t)));
}

void OtherProgram::copyImage()
{
    // A 1 x 1 device-independent bitmap: header and one pixel.
    unsigned char bitmap[44] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 32, 0};
    setClipboard(window(), CF_DIB, globalCopy(bitmap, sizeof bitmap));
}

void OtherProgram::holdClipboard()
{
    OpenClipboard(window());
}

void OtherProgram::releaseClipboard()
{
    HWND held = window();
    // Only the holder's own close succeeds; a clipboard nobody holds stays as it is.
    if (OpenClipboard(held)) {
        CloseClipboard();
    }
}

void OtherProgram::answerCtrlC()
{
    ++ctrlC_;
    switch (answer_) {
    case Answer::Text:
        copyText(text_);
        break;
    case Answer::Image:
        copyImage();
        break;
    case Answer::Nothing:
        break;
    }
}

} // namespace winapi::testing
