#pragma once

// The copy keystroke on the real desktop. A program sends Ctrl+C to make the program in front
// copy its selection (the look-up hot key does, as on the system). On X the highlighted text is
// already offered without a key, as the PRIMARY selection: when the program in front owns it, it
// is taken from there, so that no key reaches the program (a terminal takes Ctrl+C for an
// interrupt) and the CLIPBOARD keeps what the person put there. A selection that another program
// still holds is never read. Otherwise the keys go to the program in front, never to a terminal.
// GTK thread only.

#include <functional>
#include <string>
#include <vector>

#include "winapi/keyboard.h"

namespace winapi::detail {

// Whether the keys ask the program in front to copy: they press C, and besides press only Ctrl
// and release only Shift, Alt or Ctrl. Their shape decides, not the keyboard's state: the person's
// keys change between the program's look at them and the keys going out, and here the keys go
// out later still.
bool isCopyKeystroke(const std::vector<KEYBDINPUT>& keys);

// Answers a copy keystroke: the front program's highlighted text goes to `copied`, from the event
// loop, and no key is sent; otherwise exactly Ctrl+C goes to the program in front (xSendCopyKeystroke),
// unless it is a terminal or the selection's owner did not answer in time.
void copyHighlightedText(std::function<void(std::u16string)> copied);

} // namespace winapi::detail
