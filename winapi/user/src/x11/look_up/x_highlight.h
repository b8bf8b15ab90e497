#pragma once

// Whether the PRIMARY selection still stands for a highlight on the real desktop. A program offers
// its highlighted text as PRIMARY, but many (terminals, browsers, editors) go on offering it after
// a click or a key has taken the highlight away, and tell other programs nothing of it; some
// (Emacs, gvim) even take the selection anew with the old text in answer to that click or key.
// What the server does show is the person's input:
// - a press of the first button into a window of the owner's program after it took the selection
//   takes the highlight away, and what that program does until the person does anything else
//   (drags, presses again, types) answers the click and highlights nothing (a press alone
//   highlights nothing); a new highlight made by a drag, by the next press (a double click) or
//   by keys takes the selection anew;
// - a program that takes the selection anew in answer to every key while its highlight lasts
//   (Emacs while its region is active, vim in visual mode), seen taking it right after a key,
//   has lost its highlight once a key typed into it is not answered so (a key typed while it
//   still answers the one before counts as answered). One that keeps its highlight while keys are
//   typed (xterm) never takes the selection after a key.
// Only what happens while watched is known: a selection taken before counts as highlighting
// nothing, until a program takes it again (also the same window re-taking it for a new
// highlight). Watched through XFixes (the owner) and XInput 2's raw events (the presses, releases
// and keys wherever they go, and the pointer's moves while a click's button is held). GTK thread
// only.

namespace winapi::detail {

// Starts watching, once; whoever owns the selection at that moment counts as highlighting nothing.
void watchHighlight();

// The window that offers the highlighted text as PRIMARY; 0 when nothing is watched, when no
// program owns the selection, or when the person has clicked or typed its highlight away since it
// took it.
unsigned long highlightOwner();

// The window that owns PRIMARY now, highlighting or not; 0 when none does.
unsigned long primaryOwner();

} // namespace winapi::detail
