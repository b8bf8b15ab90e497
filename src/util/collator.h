#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

// ICU stays behind the collator's implementation; its users see only the names.
U_NAMESPACE_BEGIN
class Collator;
class Locale;
U_NAMESPACE_END

namespace vx7::util {

class PrimaryKeys;

// A collator for one locale at primary strength: case and the accents that the locale ranks
// below the base letter do not distinguish strings. Several threads may use one at once: it
// calls only ICU's const members, which ICU makes safe for that.
class Collator {
public:
    enum class Result { Less = 0, Equal = 1, Greater = 2 };

    // Throws std::runtime_error when ICU has no collator for the locale.
    explicit Collator(const char* localeName);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    Result compare(std::u16string_view a, std::u16string_view b) const;
    // Full Unicode lower-casing by the collator's locale; UTF-8 in and out.
    std::string toLower(std::string_view utf8) const;

    // The ICU collator itself, for work that needs more than comparisons (sort keys).
    const icu::Collator& icuCollator() const;
    // A copy at tertiary strength, made once: its sort keys hold the separators of every level,
    // from which bounds are cut.
    const icu::Collator& tertiaryCollator() const;
    const icu::Locale& icuLocale() const;
    // Cheaper keys in the same order for sorting many words, made on first use; nothing when
    // this collator's order needs ICU's own.
    const PrimaryKeys* primaryKeys() const;

private:
    struct Icu;
    std::unique_ptr<Icu> icu_;
};

} // namespace vx7::util
