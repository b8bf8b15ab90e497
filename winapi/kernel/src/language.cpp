/*
 * Picks the user's interface language from the POSIX locale variables. The first variable that is
 * set gives a locale name, and its leading language code is looked up in a fixed table. Any code
 * the table lacks, including an empty one, falls back to the English default.
 */
#include "winapi/language.h"

#include <cstdlib>
#include <string_view>

namespace {

struct KnownLanguage {
    std::string_view code;
    LANGID id;
};

// ISO 639-1 codes and the ids of their main region.
constexpr KnownLanguage knownLanguages[] = {
    {"da", 0x0406}, {"de", 0x0407}, {"en", 0x0409}, {"es", 0x0C0A}, {"fi", 0x040B}, {"fo", 0x0438},
    {"fr", 0x040C}, {"is", 0x040F}, {"it", 0x0410}, {"kl", 0x046F}, {"nb", 0x0414}, {"nl", 0x0413},
    {"nn", 0x0814}, {"no", 0x0414}, {"pl", 0x0415}, {"pt", 0x0816}, {"sv", 0x041D},
};

constexpr LANGID englishUnitedStates = 0x0409;

// The first locale variable that is set: LANGUAGE lists preferences separated by colons.
std::string_view localeName()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            std::string_view text(value);
            return text.substr(0, text.find(':'));
        }
    }
    return {};
}

} // namespace

LANGID GetUserDefaultUILanguage()
{
    auto name = localeName();
    // Cuts off territory, encoding and modifier: "nb_NO.UTF-8" gives "nb". An empty name gives an
    // empty code, which matches no entry.
    auto code = name.substr(0, name.find_first_of("_.@-"));
    for (const auto& language : knownLanguages) {
        if (language.code == code) {
            return language.id;
        }
    }
    return englishUnitedStates;
}
