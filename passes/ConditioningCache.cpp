#include "passes/ConditioningCache.h"

#include "color/Conditioning.h"
#include "plugin/Memory.h"

namespace {

constexpr uint32_t smallestSetBits = 14;  // 1.5 MB
constexpr uint32_t largestSetBits = 18;   // 24 MB
constexpr uint32_t pixelsPerEntry = 16;   // a photograph has far fewer colours than pixels

}  // namespace

namespace {

uint32_t setBitsFor(uint64_t pixels) {
    uint32_t bits = smallestSetBits;
    while (bits < largestSetBits && (uint64_t(cacheWays) << bits) * pixelsPerEntry < pixels) ++bits;
    return bits;
}

constexpr uint32_t header =
    (sizeof(ConditioningCache) + sizeof(ConditioningCacheSet) - 1) / sizeof(ConditioningCacheSet);

}  // namespace

size_t conditioningCacheBytes(uint64_t pixels) {
    return ((size_t(1) << setBitsFor(pixels)) + header) * sizeof(ConditioningCacheSet);
}

ConditioningCache* createConditioningCache(PluginState* state, uint64_t pixels) {
    const uint32_t bits = setBitsFor(pixels);
    const uint32_t sets = 1u << bits;
    auto* block = static_cast<ConditioningCacheSet*>(
        allocateClearedArray(state, sets + header, sizeof(ConditioningCacheSet)));
    if (block == nullptr) return nullptr;
    auto* cache = reinterpret_cast<ConditioningCache*>(block);
    cache->setBits = bits;
    cache->setMask = sets - 1;
    for (int level = 0; level < linearisedLevels; ++level)
        cache->linearised[level] = linearisedLevel(level);
    cache->sets = block + header;
    return cache;
}

ConditionedPixel conditioning_detail::condition(const ConditioningCache* cache, uint32_t key) {
    const ConditionedLevels levels =
        conditionedLevels(float((key >> 16) & 0xFF), float((key >> 8) & 0xFF), float(key & 0xFF));
    auto linearised = [cache](int32_t level) {
        return cache != nullptr && level < linearisedLevels ? cache->linearised[level]
                                                            : linearisedLevel(level);
    };
    return {levels, labOfLinearised(linearised(levels.R), linearised(levels.G), linearised(levels.B))};
}
