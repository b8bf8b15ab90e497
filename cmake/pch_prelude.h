// First in every precompiled header. fmt wraps itself in "GCC optimize" pragmas, whose pop
// g++ 12 loses in a precompiled header: the code after it would compile as optimised, where
// SSE2 shifts need literal counts.
#define FMT_GCC_PRAGMA(arg)
