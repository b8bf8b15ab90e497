#pragma once

// The copy keystroke on the real desktop. A program sends Ctrl+C to make the program in front
// copy its selection (the look-up hot key does, as on the system), and the keys go to the program
// in front as they do there. Only a program where Ctrl+C is no copy never gets them (a terminal,
// where it interrupts the running command, an editor such as Emacs or vim), nor a program that
// cannot be known not to be one (see ctrlCMayNotCopy): its highlighted text is taken from the
// PRIMARY selection instead, when the window in front still highlights it (see x_highlight.h) and
// it is that window's own. PRIMARY is not read for other programs: a browser keeps offering it
// after its highlight is gone, and for all its windows. GTK thread only.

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

// Answers a copy keystroke: exactly Ctrl+C goes to the program in front (xSendCopyKeystroke), unless
// Ctrl+C may be no copy there; then its highlighted text goes to `copied`, from the event loop, when it
// answers in time. Otherwise nothing happens.
void copyHighlightedText(std::function<void(std::u16string)> copied);

} // namespace winapi::detail
