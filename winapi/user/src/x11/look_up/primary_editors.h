#pragma once

// The programs seen offering their highlight as PRIMARY for the window in front, owning the
// selection with that window or one inside it, as Emacs and gvim do with the window they draw
// their text in. Their Ctrl+C is no copy (Emacs takes it as the start of a command of its own and
// the next key typed as its end; vim leaves insert mode or gives up its highlight), so they never
// get the copy keys: their highlight is read from PRIMARY, as a terminal's is. Programs that own
// PRIMARY with a hidden window instead (GTK's, Chromium's) go on offering it after the highlight
// is gone and copy on Ctrl+C. A program is remembered by its process for as long as that runs,
// also while it highlights nothing. GTK thread only.

#include <sys/types.h>

namespace winapi::detail {

void rememberPrimaryEditor(pid_t process);
// Whether the process was seen offering its highlight so.
bool isPrimaryEditor(pid_t process);

// The programs seen taking PRIMARY anew in answer to a key, as Emacs does after every command while
// its region is active and vim while in visual mode: a key into one of them that it does not
// answer so took its highlight away. Remembered the same way.
void rememberAnswersKeys(pid_t process);
bool answersKeys(pid_t process);

} // namespace winapi::detail
