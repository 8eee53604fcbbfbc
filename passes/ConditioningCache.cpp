/*
 * Lays out a cache in one cleared block, its record first and the sets behind, and conditions
 * single colours. Misses read the linearised levels stored at creation, so a cache suits only the
 * settings it was made with.
 */
#include "passes/ConditioningCache.h"

#include "color/Conditioning.h"
#include "passes/PassServices.h"

namespace {

constexpr uint32_t pixelsPerEntry = 16;   // a photograph has far fewer colours than pixels

uint32_t setBitsFor(uint64_t pixels) {
    // For 3,000,000 pixels, 2^14 and 2^15 sets cover only 1,048,576 and 2,097,152, so 2^16 is
    // taken.
    uint32_t bits = smallestCacheSetBits;
    while (bits < largestCacheSetBits && (uint64_t(cacheWays) << bits) * pixelsPerEntry < pixels) ++bits;
    return bits;
}

}  // namespace

ConditioningCache* createConditioningCache(PassServices& services, const WorkingSettings& settings,
                                           uint64_t pixels) {
    const uint32_t bits = setBitsFor(pixels);
    const uint32_t sets = 1u << bits;
    // Zeroed keys read as empty, because cacheKeyOf sets bit 24 in every key.
    auto* block = static_cast<ConditioningCacheSet*>(
        services.allocateClearedArray(sets + cacheHeaderSets, sizeof(ConditioningCacheSet)));
    if (block == nullptr) return nullptr;
    auto* cache = reinterpret_cast<ConditioningCache*>(block);
    cache->setBits = bits;
    cache->setMask = sets - 1;
    for (int level = 0; level < linearisedLevels; ++level)
        cache->linearised[level] = linearisedLevel(settings, level);
    cache->sets = block + cacheHeaderSets;
    return cache;
}

ConditionedPixel conditioning_detail::condition(const ColorModel& model, const ConditioningCache* cache,
                                                uint32_t key) {
    const WorkingSettings& settings = model.settings;
    // Masking red to eight bits drops the filled mark in bit 24.
    const ConditionedLevels levels = conditionedLevels(settings, float((key >> 16) & 0xFF),
                                                       float((key >> 8) & 0xFF), float(key & 0xFF));
    auto linearised = [cache, &settings](int32_t level) {
        // Levels past the table go through the function that filled it, so both paths agree.
        return cache != nullptr && level < linearisedLevels ? cache->linearised[level]
                                                            : linearisedLevel(settings, level);
    };
    return {levels, labOfLinearised(model.transforms.forward, linearised(levels.R), linearised(levels.G),
                                    linearised(levels.B))};
}
