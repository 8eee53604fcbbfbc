#include "passes/ConditioningCache.h"

#include "color/Conditioning.h"
#include "color/WorkingSettings.h"
#include "plugin/Memory.h"

namespace {

constexpr uint32_t filled = 1u << 24;
constexpr uint32_t hashMultiplier = 2654435761u;  // spreads neighbouring colours apart

}  // namespace

ConditioningCacheEntry* createConditioningCache(PluginState* state) {
    return static_cast<ConditioningCacheEntry*>(
        allocateClearedArray(state, conditioningCacheEntries, sizeof(ConditioningCacheEntry)));
}

LabColor conditionThroughCache(ConditioningCacheEntry* cache, uint8_t R, uint8_t G, uint8_t B,
                               bool accumulate) {
    if (cache == nullptr) return conditionPixel(R, G, B, accumulate);
    const uint32_t key = filled | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
    ConditioningCacheEntry& entry = cache[(key * hashMultiplier) >> 16];
    uint64_t* sums = workingSettings.inputSums;
    if (entry.key != key) {
        const uint64_t before[3] = {sums[0], sums[1], sums[2]};
        entry.lab = conditionPixel(R, G, B, true);
        for (int c = 0; c < 3; ++c) {
            entry.levels[c] = int32_t(sums[c] - before[c]);
            if (!accumulate) sums[c] = before[c];
        }
        entry.key = key;
        return entry.lab;
    }
    if (accumulate)
        for (int c = 0; c < 3; ++c) sums[c] += uint64_t(entry.levels[c]);
    return entry.lab;
}
