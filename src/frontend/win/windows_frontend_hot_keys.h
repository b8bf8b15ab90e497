#pragma once

// The keystroke and clipboard helpers of the look-up hot key.

#include <string>

#include "winapi/keyboard.h"

namespace vx7::frontend::win {

// Makes the foreground program see Ctrl+C, whatever modifiers the user holds.
void simulateCopyKeystroke();
// The clipboard's text as UTF-8; throws std::runtime_error when there is none to read.
std::string readClipboardText();
// True while the key is physically down.
bool isKeyDown(int virtualKey);
INPUT keyDownInput(WORD virtualKey);
INPUT keyUpInput(WORD virtualKey);

} // namespace vx7::frontend::win
