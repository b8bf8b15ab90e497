/*
 * Accepts a manifest address only when it is non-empty and holds no control character and none of
 * the listed space separators, each searched for as a UTF-8 byte sequence.
 */
#include "updater/package_address.h"

#include <algorithm>

#include "src/util/control_characters/control_characters.h"

namespace vx7::updater {

namespace {

// The space separators of Unicode, in UTF-8.
constexpr std::string_view blanks[] = {
    " ",      "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000",
};

} // namespace

bool isPackageAddress(std::string_view url)
{
    return !url.empty() && !util::holdsControlCharacter(url)
           && std::ranges::none_of(blanks, [url](std::string_view blank) { return url.find(blank) != url.npos; });
}

} // namespace vx7::updater
