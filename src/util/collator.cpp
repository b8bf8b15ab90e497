#include "src/util/collator.h"

#include <mutex>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "src/util/primary_keys.h"

namespace vx7::util {

struct Collator::Icu {
    icu::Locale locale;
    std::unique_ptr<icu::Collator> collator;
    std::unique_ptr<icu::Collator> tertiary;
    std::once_flag primaryKeysMade;
    std::unique_ptr<PrimaryKeys> primaryKeys;
};

Collator::Collator(const char* localeName) : icu_(std::make_unique<Icu>())
{
    icu_->locale = icu::Locale(localeName);
    UErrorCode status = U_ZERO_ERROR;
    icu_->collator.reset(icu::Collator::createInstance(icu_->locale, status));
    // A warning (a fallback locale) is fine; only a missing collator is an error.
    if (!icu_->collator) {
        throw std::runtime_error(fmt::format("Error creating collator: {}", u_errorName(status)));
    }
    icu_->collator->setStrength(icu::Collator::PRIMARY);
    icu_->tertiary.reset(icu_->collator->clone());
    if (!icu_->tertiary) {
        throw std::bad_alloc();
    }
    icu_->tertiary->setStrength(icu::Collator::TERTIARY);
}

Collator::~Collator() = default;

const icu::Collator& Collator::icuCollator() const
{
    return *icu_->collator;
}

const icu::Collator& Collator::tertiaryCollator() const
{
    return *icu_->tertiary;
}

const PrimaryKeys* Collator::primaryKeys() const
{
    // Asking ICU for its contractions takes some milliseconds: only once a list is sorted.
    std::call_once(icu_->primaryKeysMade, [this] { icu_->primaryKeys = PrimaryKeys::make(*icu_->collator); });
    return icu_->primaryKeys.get();
}

const icu::Locale& Collator::icuLocale() const
{
    return icu_->locale;
}

Collator::Result Collator::compare(std::u16string_view a, std::u16string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = icu_->collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                      static_cast<int32_t>(b.size()), status);
    switch (result) {
    case UCOL_EQUAL:
        return Result::Equal;
    case UCOL_GREATER:
        return Result::Greater;
    default:
        return Result::Less;
    }
}

std::string Collator::toLower(std::string_view utf8) const
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu_->locale);
    std::string result;
    result.reserve(static_cast<std::size_t>(text.length()));
    text.toUTF8String(result);
    return result;
}

} // namespace vx7::util
