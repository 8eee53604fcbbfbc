// Remembers the conditioned Lab value of input colours seen before. The
// conditioning depends on nothing but the colour and the run's settings, and
// a photograph's pixels repeat colours, so most pixels skip the powers of the
// transform. A colour's set of four entries is chosen by its bits interleaved
// (R, G, B bit by bit), so that the similar colours of one part of a picture
// fall on nearby sets and the table can be large without every lookup missing
// the processor's caches; within a set the most recently used entry comes
// first. The linearised levels (with the run's gamma) are kept for the levels
// 0 to 511. Results are exactly those of conditionPixel; without the cache's
// memory the passes call the conditioning directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/Conditioning.h"
#include "color/LabTransforms.h"
#include "passes/InterleavedColor.h"

class PassServices;

constexpr int cacheWays = 4;

struct ConditioningCacheValue {
    uint16_t levels[3];  // the conditioned whole levels that pass 1 sums, or the cell
    uint16_t cellHeld;   // 1 when `levels` holds the cell (after pass 1)
    LabColor lab;
};

struct ConditioningCacheSet {
    uint32_t keys[cacheWays];  // colour R × 2^16 + G × 2^8 + B, with bit 24 set when filled
    ConditioningCacheValue values[cacheWays];
};

constexpr int linearisedLevels = 512;

struct ConditioningCache {
    uint32_t setBits;
    uint32_t setMask;
    float linearised[linearisedLevels];  // linearisedLevel of 0 .. 511
    ConditioningCacheSet* sets;          // 2^setBits of them, after this record
};

// A cache has 2^setBits sets, setBits from smallestCacheSetBits (1.5 MB) to
// largestCacheSetBits (24 MB) by the picture's size, after a header of
// whole sets that holds the ConditioningCache record.
constexpr uint32_t smallestCacheSetBits = 14;
constexpr uint32_t largestCacheSetBits = 18;
constexpr uint32_t cacheHeaderSets =
    (sizeof(ConditioningCache) + sizeof(ConditioningCacheSet) - 1) / sizeof(ConditioningCacheSet);

// The bytes of one cache block of 2^setBits sets.
constexpr size_t conditioningCacheBytesFor(uint32_t setBits) {
    return ((size_t(1) << setBits) + cacheHeaderSets) * sizeof(ConditioningCacheSet);
}

// Work memory for a cache sized for a picture of `pixels`, with the
// linearised levels of the run's `settings`, or none.
ConditioningCache* createConditioningCache(PassServices& services, const WorkingSettings& settings,
                                           uint64_t pixels);

namespace conditioning_detail {

// Conditions the colour of `key`, as conditionPixel does, through the
// cache's linearised levels when there is a cache.
ConditionedPixel condition(const ColorModel& model, const ConditioningCache* cache, uint32_t key);

// Whether the levels fit an entry.
inline bool fitsEntry(const ConditionedLevels& levels) {
    return levels.R <= 0xFFFF && levels.G <= 0xFFFF && levels.B <= 0xFFFF;
}

}  // namespace conditioning_detail

inline uint32_t cacheKeyOf(uint8_t R, uint8_t G, uint8_t B) {
    return 1u << 24 | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
}

inline ConditioningCacheSet* cacheSetOf(const ConditioningCache* cache, uint8_t R, uint8_t G, uint8_t B) {
    const uint32_t interleaved = interleavedColor(R, G, B);
    return &cache->sets[(interleaved ^ (interleaved >> cache->setBits)) & cache->setMask];
}

// Asks the processor to fetch the set of a colour that will be looked up
// soon: lookups of a large table wait on memory, and several can wait at once.
inline void prefetchCacheSet(const ConditioningCache* cache, uint8_t R, uint8_t G, uint8_t B) {
    if (cache == nullptr) return;
    const ConditioningCacheSet* set = cacheSetOf(cache, R, G, B);
    __builtin_prefetch(set);
    __builtin_prefetch(reinterpret_cast<const char*>(set) + sizeof(ConditioningCacheSet) - 1);
}

// The cached value of a colour, made first entry of its set: conditioned now
// if the set did not hold it. None when the colour's levels are too large to
// keep (foreign parameter blocks only): then `*conditioned` holds the result,
// which the caller uses instead.
inline ConditioningCacheValue* cachedValueOf(const ColorModel& model, ConditioningCache* cache,
                                             uint8_t R, uint8_t G, uint8_t B,
                                             ConditionedPixel* conditioned) {
    const uint32_t key = cacheKeyOf(R, G, B);
    ConditioningCacheSet& set = *cacheSetOf(cache, R, G, B);
    int way = 0;
    while (way < cacheWays && set.keys[way] != key) ++way;
    ConditioningCacheValue value;
    if (way == 0) return &set.values[0];
    if (way < cacheWays) {
        value = set.values[way];
    } else {
        *conditioned = conditioning_detail::condition(model, cache, key);
        if (!conditioning_detail::fitsEntry(conditioned->levels)) return nullptr;
        const ConditionedLevels& levels = conditioned->levels;
        value.levels[0] = uint16_t(levels.R);
        value.levels[1] = uint16_t(levels.G);
        value.levels[2] = uint16_t(levels.B);
        value.cellHeld = 0;
        value.lab = conditioned->lab;
        way = cacheWays - 1;  // the least recently used entry goes
    }
    for (int w = way; w > 0; --w) {
        set.keys[w] = set.keys[w - 1];
        set.values[w] = set.values[w - 1];
    }
    set.keys[0] = key;
    set.values[0] = value;
    return &set.values[0];
}

// The conditioned levels and Lab value of one colour through the cache,
// which may be none. For pass 1 only: after it the cache keeps cells in
// place of the levels (see PixelCells.h).
inline ConditionedPixel conditionThroughCache(const ColorModel& model, ConditioningCache* cache,
                                              uint8_t R, uint8_t G, uint8_t B) {
    if (cache == nullptr) return conditioning_detail::condition(model, nullptr, cacheKeyOf(R, G, B));
    ConditionedPixel conditioned;
    const ConditioningCacheValue* kept = cachedValueOf(model, cache, R, G, B, &conditioned);
    if (kept == nullptr) return conditioned;  // too large to keep
    return {{kept->levels[0], kept->levels[1], kept->levels[2]}, kept->lab};
}
