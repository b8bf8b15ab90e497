// Takes Xlib's short global names away at the end of a file that uses Xlib (see x11_names.h).
#undef None
#undef Success
#undef Always
#undef Bool
#undef Status
#undef True
#undef False
