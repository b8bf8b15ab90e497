#include "src/app/offline/string_pool.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vx7::app::offline::StringPool;

TEST(StringPool, WordsAreStoredWithTheirLengthAndKeptApart)
{
    StringPool pool;
    const auto hus = pool.add(u"hus");
    const auto empty = pool.add(u"");
    const auto again = pool.add(u"hus");
    EXPECT_EQ(pool.get(hus), u"hus");
    EXPECT_EQ(pool.get(empty), u"");
    EXPECT_EQ(pool.get(again), u"hus");
    EXPECT_EQ(hus.chunk, 0);
    EXPECT_EQ(hus.offset, 0);
    EXPECT_EQ(empty.offset, 4);
    EXPECT_EQ(again.offset, 5); // no de-duplication
    EXPECT_EQ(pool.lastChunkSize(), 9u);
}

TEST(StringPool, AWordThatWouldFillTheChunkExactlyStartsANewOne)
{
    StringPool pool;
    pool.add(std::u16string(65000, u'a')); // 65001 units used, 535 free
    // 535 free units take a word of 533 units (534 with its length) ...
    const auto fits = pool.add(std::u16string(533, u'b'));
    EXPECT_EQ(fits.chunk, 0);
    EXPECT_EQ(fits.offset, 65001);
    EXPECT_EQ(pool.lastChunkSize(), 65535u);
    // ... and with one unit free, even the empty word goes to a new chunk.
    const auto next = pool.add(u"");
    EXPECT_EQ(next.chunk, 1);
    EXPECT_EQ(next.offset, 0);

    StringPool other;
    other.add(std::u16string(65000, u'a'));
    const auto exact = other.add(std::u16string(534, u'c')); // would fill the chunk to its end
    EXPECT_EQ(exact.chunk, 1);
    EXPECT_EQ(other.get(exact).size(), 534u);
}

TEST(StringPool, LongestWordFillsAFreshChunkAndLongerOnesAreRefused)
{
    StringPool pool;
    pool.add(u"x");
    const auto longest = pool.add(std::u16string(StringPool::maxWordLength, u'z'));
    EXPECT_EQ(longest.chunk, 1);
    EXPECT_EQ(pool.get(longest).size(), 65534u);
    EXPECT_EQ(pool.get(longest).back(), u'z');
    EXPECT_THROW(pool.add(std::u16string(65535, u'z')), std::length_error);
    EXPECT_EQ(pool.chunkCount(), 2u);
}

TEST(StringPool, AnAppendedPoolsWordsFollowWithTheirChunksRaised)
{
    StringPool earlier;
    const auto first = earlier.add(u"hus");
    earlier.add(std::u16string(StringPool::maxWordLength, u'z')); // a second chunk
    StringPool later;
    const auto long_ = later.add(std::u16string(StringPool::maxWordLength, u'y'));
    const auto bil = later.add(u"bil"); // with room after it
    const auto shift = earlier.append(std::move(later));
    EXPECT_EQ(shift, 2);
    EXPECT_EQ(earlier.chunkCount(), 4u);
    EXPECT_EQ(earlier.get(first), u"hus");
    EXPECT_EQ(earlier.get({static_cast<uint16_t>(bil.chunk + shift), bil.offset}), u"bil");
    EXPECT_EQ(earlier.get({static_cast<uint16_t>(long_.chunk + shift), long_.offset}).back(), u'y');
    // Words added later go after the appended ones.
    const auto after = earlier.add(u"vej");
    EXPECT_EQ(after.chunk, 3);
    EXPECT_EQ(earlier.get(after), u"vej");
}

TEST(StringPool, WordsWrittenInPlaceAndPastAReservationAreKeptAsAdded)
{
    StringPool pool;
    pool.reserve(100000); // two chunks in one block
    // Written in place: room for ten units, three used.
    char16_t* room = pool.prepare(10);
    std::u16string(u"bil").copy(room, 3);
    const auto bil = pool.commit(3);
    const auto next = pool.add(u"hus");
    EXPECT_EQ(pool.get(bil), u"bil");
    EXPECT_EQ(next.offset, 4);
    // Three long words: the third lies past the reservation, in a chunk of its own.
    std::vector<vx7::app::offline::StringRef> longWords;
    for (const char16_t letter : {u'x', u'y', u'z'}) {
        longWords.push_back(pool.add(std::u16string(40000, letter)));
    }
    EXPECT_EQ(pool.chunkCount(), 3u);
    EXPECT_EQ(pool.unitCount(), 4u + 4u + 3u * 40001u);
    const StringPool moved = std::move(pool);
    EXPECT_EQ(moved.get(bil), u"bil");
    EXPECT_EQ(moved.get(next), u"hus");
    for (std::size_t i = 0; i < longWords.size(); ++i) {
        const auto word = moved.get(longWords[i]);
        EXPECT_EQ(word, std::u16string(40000, static_cast<char16_t>(u'x' + i)));
    }
    EXPECT_THROW(StringPool().prepare(StringPool::maxWordLength + 1), std::length_error);
}

} // namespace
