// First in every precompiled header. fmt wraps itself in "GCC optimize" pragmas, whose pop
// g++ 12 loses in a precompiled header: the code after it would compile as optimised, where
// SSE2 shifts need literal counts.
#define FMT_GCC_PRAGMA(arg)

// fmt's formatting loop, with the writers of every kind of number, comes compiled in libfmt:
// without this each optimised file that logs compiled a copy of its own, a tenth of its time.
// g++ only: clang spells the loop's name otherwise than the g++ that compiled the library.
#include <fmt/core.h>
#if !defined(FMT_HEADER_ONLY) && defined(__GNUC__) && !defined(__clang__)
extern template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view, fmt::format_args,
                                                    fmt::detail::locale_ref);
#endif
