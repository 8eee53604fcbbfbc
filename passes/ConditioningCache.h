// Remembers the conditioned Lab value of recently seen input colours. The
// conditioning depends on nothing but the colour and the run's settings, and
// neighbouring pixels of a photograph repeat colours often, so most pixels
// skip the powers of the transform. Results are exactly those of
// conditionPixel; without the cache's memory the passes call it directly.
#pragma once

#include <cstdint>

#include "color/LabTransforms.h"

struct PluginState;

struct ConditioningCacheEntry {
    uint32_t key;       // colour R × 2^16 + G × 2^8 + B, with bit 24 set when filled
    int32_t levels[3];  // the conditioned whole levels that pass 1 sums
    LabColor lab;
};

constexpr uint32_t conditioningCacheEntries = 1u << 16;

// Work memory for the cache, or none.
ConditioningCacheEntry* createConditioningCache(PluginState* state);

// conditionPixel (R, G, B, accumulate) through the cache, which may be none.
LabColor conditionThroughCache(ConditioningCacheEntry* cache, uint8_t R, uint8_t G, uint8_t B,
                               bool accumulate);
