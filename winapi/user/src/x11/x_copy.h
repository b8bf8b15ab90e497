#pragma once

// The copy keystroke on the real desktop. A program sends Ctrl+C to make the program in front
// copy its selection (the look-up hot key does, as on the system). On X the highlighted text is
// already offered without a key, as the PRIMARY selection: it is taken from there, so that no key
// reaches the other program (a terminal takes Ctrl+C for an interrupt) and the CLIPBOARD keeps
// what the person put there. Only when nothing is highlighted do the keys go to the program in
// front, and never to a terminal. GTK thread only.

#include <functional>
#include <string>
#include <vector>

#include "winapi/keyboard.h"

namespace winapi::detail {

// Whether the keys make the program in front see Ctrl+C and no other modifier, with the keys
// held now.
bool isCopyKeystroke(const std::vector<KEYBDINPUT>& keys);

// Answers a copy keystroke: the highlighted text goes to `copied`, from the event loop, and no
// key is sent; without highlighted text the keys go out, unless a terminal is in front or the
// selection's owner did not answer in time.
void copyHighlightedText(std::vector<KEYBDINPUT> keys, std::function<void(std::u16string)> copied);

// Whether the program in front is a terminal, by its window's class.
bool terminalInFront();

} // namespace winapi::detail
