#include "src/app/offline/nearest_selection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vx7::app::offline::NearestSelection;
using vx7::app::offline::SharedBound;

const std::vector<std::u16string> words = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l",
                                           u"m", u"n", u"o", u"p", u"q", u"r"};

TEST(NearestSelection, PartnersFollowTheBoundAsAnyOfThemTightensIt)
{
    NearestSelection whole(10, 5);
    SharedBound bound;
    NearestSelection first = whole.partner(bound);
    NearestSelection second = whole.partner(bound);
    EXPECT_EQ(second.threshold(), 5u);
    // Ten different words within 3, the tenth of weight 7: enough to tighten.
    for (std::size_t i = 0; i < 18; ++i) {
        first.offer(i < 10 ? 3 : 4, i < 10 ? static_cast<int32_t>(16 - i) : 1, words[i]);
    }
    second.follow();
    EXPECT_EQ(second.threshold(), 3u);
    EXPECT_EQ(second.weightFloor(), 7u);
    // Lighter words at the bound cannot enter; heavier ones and nearer ones can.
    EXPECT_EQ(second.thresholdFor(6), 2u);
    EXPECT_EQ(second.thresholdFor(7), 3u);
    // A looser bound from elsewhere changes nothing.
    bound.tighten(4, 100);
    second.follow();
    EXPECT_EQ(second.threshold(), 3u);
    EXPECT_EQ(second.weightFloor(), 7u);

    // Merged, the partners' candidates rank as one selection's would.
    second.offer(2, 1, u"z");
    whole.merge(std::move(first));
    whole.merge(std::move(second));
    EXPECT_EQ(whole.threshold(), 3u);
    const auto ranked = whole.take();
    ASSERT_EQ(ranked.size(), 10u);
    EXPECT_EQ(ranked.front(), "z");
    EXPECT_EQ(ranked.back(), "i");
}

} // namespace
