/*
 * Checks PatternDistance, the edit distance from one fixed pattern to each text, against the plain
 * edit distance on random UTF-16 texts, and pins a few exact values. Each call passes how many
 * leading units the text shares with the previous call's text, plus a limit. At or below the limit
 * the result must be exact; past it, it need only exceed the limit.
 */
#include "src/app/offline/pattern_distance.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "src/util/unicode.h"

namespace {

using vx7::app::offline::PatternDistance;

std::u16string randomText(std::mt19937& random, std::size_t maxLength)
{
    // Every letter is a single UTF-16 unit, some beyond Latin-1, so no surrogate pairs occur.
    static const std::u16string alphabet = u"abcdeæøå\u0101\u4E00";
    // The length is drawn from 0 to maxLength inclusive, so empty texts occur.
    std::u16string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), u'a');
    for (auto& unit : text) {
        unit = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return text;
}

std::size_t commonPrefix(std::u16string_view a, std::u16string_view b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

TEST(PatternDistance, AgreesWithTheEditDistanceWithinTheLimit)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::u16string pattern = randomText(random, 64);
        // The distance is always built from a non-empty pattern here.
        if (pattern.empty()) {
            pattern = u"a";
        }
        PatternDistance distance(pattern);
        std::u16string previous;
        for (int i = 0; i < 50; ++i) {
            // Texts that share beginnings with the previous one, as sorted candidates do.
            std::u16string text = previous.substr(0, std::uniform_int_distribution<std::size_t>(0, previous.size())(random)) +
                                  randomText(random, 40);
            const auto expected = static_cast<uint32_t>(vx7::util::levenshteinDistance(pattern, text));
            const uint32_t limit = std::uniform_int_distribution<uint32_t>(0, 70)(random);
            // The shared prefix tells the distance how many leading units match the text of the
            // previous call.
            const uint32_t got = distance.distance(text, commonPrefix(text, previous), limit);
            if (expected <= limit) {
                ASSERT_EQ(got, expected);
            } else {
                // Past the limit only the bound is checked, since the exact value may be given up
                // there.
                ASSERT_GT(got, limit);
            }
            previous = text;
        }
    }
}

TEST(PatternDistance, UnlimitedIsExact)
{
    PatternDistance distance(u"saturday");
    EXPECT_EQ(distance.distance(u"sunday", 0, UINT32_MAX), 3u);
    // "s" is shared with the previous text, "sunday", so the prefix is 1.
    EXPECT_EQ(distance.distance(u"saturday", 1, UINT32_MAX), 0u);
    EXPECT_EQ(distance.distance(u"", 0, UINT32_MAX), 8u);
    PatternDistance full(std::u16string(64, u'q'));
    EXPECT_EQ(full.distance(std::u16string(64, u'q'), 0, UINT32_MAX), 0u);
    // 64 substitutions plus 136 insertions make 200.
    EXPECT_EQ(full.distance(std::u16string(200, u'r'), 0, UINT32_MAX), 200u);
}

} // namespace
