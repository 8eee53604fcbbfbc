// Cells of image pixels for the passes after pass 1.
#pragma once

#include <cstdint>

#include "color/LabRange.h"
#include "passes/ConditioningCache.h"

// An image pixel's cell always lies in the table, because pass 1 took the same
// value into the range; a host that delivers other pixels in a later pass must
// still not make us index outside the table.
inline CellCoordinates heldInsideTable(CellCoordinates cell) {
    auto hold = [](int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; };
    return {hold(cell.Lq, cellsL), hold(cell.aq, cellsA), hold(cell.bq, cellsB)};
}

// The cell of an image pixel (held inside the table): conditioning,
// transform, cell formula, as pass 1 saw it, with its Lab value
// in `lab` when asked. Once the Lab range is closed the cache keeps cells
// too, in place of the levels that only pass 1 sums. `cache` may be none.
inline CellCoordinates cellOfImagePixel(const ColorModel& model, ConditioningCache* cache, uint8_t R,
                                        uint8_t G, uint8_t B, LabColor* lab = nullptr) {
    ConditionedPixel conditioned;
    ConditioningCacheValue* kept =
        cache != nullptr ? cachedValueOf(model, cache, R, G, B, &conditioned) : nullptr;
    const LabRange& range = model.labRange;
    if (kept == nullptr) {
        if (cache == nullptr) conditioned = conditionPixel(model, float(R), float(G), float(B));
        if (lab != nullptr) *lab = conditioned.lab;
        return heldInsideTable(cellOf(range, conditioned.lab.L, conditioned.lab.a, conditioned.lab.b));
    }
    if (lab != nullptr) *lab = kept->lab;
    if (!kept->cellHeld) {
        const CellCoordinates cell = heldInsideTable(cellOf(range, kept->lab.L, kept->lab.a, kept->lab.b));
        kept->levels[0] = uint16_t(cell.Lq);
        kept->levels[1] = uint16_t(cell.aq);
        kept->levels[2] = uint16_t(cell.bq);
        kept->cellHeld = 1;
    }
    return {kept->levels[0], kept->levels[1], kept->levels[2]};
}
