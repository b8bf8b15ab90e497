/*
 * Ranks and prunes the candidates of a NearestSelection. tighten sorts them, cuts the list after
 * the candidate that completes the limit-th different word, takes that candidate's distance and
 * weight as bound and floor, then tightens and follows the shared bound. merge joins candidates
 * and keeps the tighter pair, and take converts the ranked words to UTF-8.
 */
#include "src/app/offline/nearest_selection.h"

#include <algorithm>
#include <utility>

#include "src/util/unicode.h"

namespace vx7::app::offline {

namespace {

bool rankedBefore(const FuzzyCandidate& a, const FuzzyCandidate& b)
{
    // Equal distance and weight fall back to the units, so the order is total.
    if (a < b || b < a) {
        return a < b;
    }
    return a.word < b.word;
}

} // namespace

uint32_t NearestSelection::settle()
{
    tighten();
    return bound;
}

void NearestSelection::merge(NearestSelection&& other)
{
    kept.insert(kept.end(), other.kept.begin(), other.kept.end());
    other.kept.clear();
    // With pack, bound 2 and floor 5 beat bound 2 and floor 3.
    if (SharedBound::pack(other.bound, other.floor) < SharedBound::pack(bound, floor)) {
        bound = other.bound;
        floor = other.floor;
    }
}

std::vector<std::string> NearestSelection::take()
{
    std::sort(kept.begin(), kept.end(), rankedBefore);
    std::vector<std::string> words;
    for (const auto& candidate : kept) {
        if (words.size() >= limit) {
            break;
        }
        std::string word = util::toUtf8(candidate.word);
        // Only the word just before is compared.
        if (!words.empty() && words.back() == word) {
            continue;
        }
        words.push_back(std::move(word));
    }
    return words;
}

void NearestSelection::tighten()
{
    std::sort(kept.begin(), kept.end(), rankedBefore);
    std::vector<std::u16string_view> distinct;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto word = kept[i].word;
        if (std::find(distinct.begin(), distinct.end(), word) != distinct.end()) {
            continue;
        }
        distinct.push_back(word);
        if (distinct.size() >= limit) {
            bound = kept[i].distance;
            floor = kept[i].weight;
            kept.resize(i + 1);
            break;
        }
    }
    // Waits until kept grows by half, at least 16: 10 kept gives 16, 40 gives 60.
    tightenAt = std::max<std::size_t>(minimumTighten, kept.size() + kept.size() / 2);
    if (shared) {
        shared->tighten(bound, floor);
        follow();
    }
}

} // namespace vx7::app::offline
