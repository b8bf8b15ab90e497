#pragma once

// The program in front on the real desktop: the top-level window the window manager names active
// (_NET_ACTIVE_WINDOW), or without its word the window with the keyboard focus. Which program a
// window belongs to is which process, or X client, made it (x_program.h): a program's selection
// is often owned by a hidden window of its own, not by the one in front. GTK thread only.

namespace winapi::detail {

// The window in front: the active top-level window, else the focused window's nearest ancestor
// that has a class (or the focused window itself); 0 when there is none.
unsigned long frontWindow();

// The innermost window under the pointer (the one a press goes to, unless a program grabs it).
unsigned long windowUnderPointer();

// Whether both windows are one program's: one process where the server knows it, else one X
// client; false when either is 0 or the server cannot say.
bool sameProgram(unsigned long a, unsigned long b);

// Whether keys sent now could reach a program where Ctrl+C is no copy: a terminal, where it
// interrupts the running command, or an editor that offers its highlight as PRIMARY from inside
// its window (primary_editors.h). The keys go to the window with the keyboard focus (under the
// pointer while the focus follows it), which normally lies in the window in front, where another
// program's window may be embedded. Each program drawing there is a terminal when it runs on this
// machine and it, or a process descending from it, holds the master side of a pseudo-terminal
// (pseudo_terminal.h), or its window's class names a terminal; it is such an editor when it owns
// PRIMARY with a window there, was seen doing so, or its window's class names one (Emacs, vim: a
// second sign, for one not yet seen offering anything); and it may be either whenever it cannot
// be known: no window in front, a process this program cannot know or read (x_program.h), or one
// not settled within the look-up's time (look_up_budget.h). True in all those cases.
bool ctrlCMayNotCopy();

// Notes that `owner` has taken PRIMARY: when it lies inside the window in front, its program
// offers its highlight so (primary_editors.h).
void noteHighlightOffered(unsigned long owner);

// Whether the program that owns a selection with `owner` takes it anew in answer to every key
// while its highlight lasts (primary_editors.h): seen doing so, or, a second sign, its window's
// class names Emacs or vim.
bool ownerAnswersKeys(unsigned long owner);
// Notes that `owner` took PRIMARY in answer to a key.
void noteKeyAnswered(unsigned long owner);
// Whether the keys typed now go to a window of the program that made `window`.
bool keysGoToProgramOf(unsigned long window);

// Whether a selection that `owner` holds is the window `front`'s own: the owner is that window or
// lies inside it, or it is a hidden window of the program that made `front` while that program
// shows no other window (a program that owns its selection for all its windows says nothing of
// which window highlights).
bool selectionOfWindow(unsigned long owner, unsigned long front);

} // namespace winapi::detail
