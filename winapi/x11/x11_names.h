// Xlib's headers, for a file that uses Xlib. Such files compile in a batch of their own, and
// between two of them the batch takes Xlib's short global names away again (x11_names_end.h),
// so that the next file's other headers (the stand-in's, GoogleTest's) never see them. Xlib's
// include guards would not bring them back, so they are defined here again as Xlib does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#ifndef None
#define None 0L
#endif
#ifndef Success
#define Success 0
#endif
#ifndef Always
#define Always 2
#endif
#ifndef Bool
#define Bool int
#endif
#ifndef Status
#define Status int
#endif
#ifndef True
#define True 1
#endif
#ifndef False
#define False 0
#endif
