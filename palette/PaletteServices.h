// What the palette code takes from the run that drives it: zero-filled work
// memory and progress on the palette build's scale. The run implements this
// over its own state, so the palette code does not depend on the plug-in's
// records and can be driven by tests and benchmarks the same way.
#pragma once

#include <cstdint>

class PaletteServices {
public:
    // count × elementSize zero bytes, or none (also when the product exceeds 32 bits).
    virtual void* allocateClearedArray(uint32_t count, uint32_t elementSize) = 0;
    // Accepts none.
    virtual void releaseBuffer(void* buffer) = 0;
    // A span of `percent` of the scale over `count` items, reported every
    // count / divisor items.
    virtual void progressSpan(int32_t percent, int32_t count, int32_t divisor) = 0;
    virtual void progressTick(int32_t item) = 0;
    virtual void progressSpanEnd() = 0;

protected:
    ~PaletteServices() = default;
};
