#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::app::offline {

// A word the fuzzy search considers. Nearer first, then heavier first.
struct FuzzyCandidate {
    uint32_t distance;
    uint32_t weight;
    std::u16string_view word;

    friend bool operator<(const FuzzyCandidate& a, const FuzzyCandidate& b)
    {
        return a.distance < b.distance || (a.distance == b.distance && a.weight > b.weight);
    }
};

// The tightest distance and weight floor (as NearestSelection has them) that the selections of
// one search have reached, shared by the threads that search together.
class SharedBound {
public:
    // Both as one number that is the smaller the tighter: the distance, then the heavier floor.
    static uint64_t pack(uint32_t bound, uint32_t floor) { return uint64_t{bound} << 32 | ~floor; }

    uint64_t packed() const { return value.load(std::memory_order_relaxed); }
    void tighten(uint32_t bound, uint32_t floor)
    {
        const uint64_t offered = pack(bound, floor);
        uint64_t current = value.load(std::memory_order_relaxed);
        while (offered < current && !value.compare_exchange_weak(current, offered, std::memory_order_relaxed)) {
        }
    }

private:
    std::atomic<uint64_t> value{~uint64_t{0}};
};

// Keeps the candidates that can still be among the nearest words, the distance beyond which
// none can, and the weight below which none at that distance can: once ten different words lie
// within a distance, farther candidates never reach the result, and once ten different words
// are nearer or heavier, lighter candidates at that distance neither.
class NearestSelection {
public:
    // With a shared bound, the selection tightens it and follows it as other selections do.
    NearestSelection(std::size_t limit, uint32_t bound, SharedBound* shared = nullptr)
        : limit(limit), bound(bound), shared(shared)
    {
    }

    uint32_t threshold() const { return bound; }
    // Candidates at the threshold lighter than this cannot enter the result.
    uint32_t weightFloor() const { return floor; }
    // The distance a candidate of this weight must lie within to enter the result.
    uint32_t thresholdFor(int32_t weight) const
    {
        return static_cast<uint32_t>(weight) < floor && bound > 0 ? bound - 1 : bound;
    }

    // The distance within which the words offered so far hold a full result, if they do.
    uint32_t settle();

    // Takes the shared bound when it is tighter than the selection's own.
    void follow()
    {
        if (shared) {
            const uint64_t tightest = shared->packed();
            if (tightest < SharedBound::pack(bound, floor)) {
                bound = static_cast<uint32_t>(tightest >> 32);
                floor = ~static_cast<uint32_t>(tightest);
            }
        }
    }

    // An empty selection for another part of the same search, with this one's limit and bound,
    // that tightens and follows the shared bound.
    NearestSelection partner(SharedBound& sharedBound) const { return NearestSelection(limit, bound, &sharedBound); }

    // Adds the candidates of another selection of the same search.
    void merge(NearestSelection&& other);

    void offer(uint32_t distance, int32_t weight, std::u16string_view word)
    {
        if (distance > bound) {
            return;
        }
        kept.push_back({distance, static_cast<uint32_t>(weight), word});
        if (kept.size() >= tightenAt) {
            tighten();
        }
    }

    // The ranked words: nearest first, then heaviest, then by units; a word is not repeated
    // right after itself.
    std::vector<std::string> take();

private:
    // Every different word ranks at least once in the result, so the candidate that makes the
    // tenth different word in rank order sets both the distance and the weight.
    void tighten();

    static constexpr std::size_t minimumTighten = 16;
    std::size_t limit;
    uint32_t bound;
    uint32_t floor = 0;
    SharedBound* shared;
    std::size_t tightenAt = minimumTighten;
    std::vector<FuzzyCandidate> kept;
};

} // namespace vx7::app::offline
