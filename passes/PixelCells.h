// Cells of image pixels for the passes after pass 1.
#pragma once

#include <cstdint>

#include "color/LabRange.h"
#include "passes/ConditioningCache.h"

// The cell of an image pixel: conditioning, transform, cell formula, as
// pass 1 saw it (no summing). `cache` may be none.
inline CellCoordinates cellOfImagePixel(ConditioningCacheEntry* cache, uint8_t R, uint8_t G,
                                        uint8_t B) {
    LabColor lab = conditionThroughCache(cache, R, G, B, false);
    return cellOf(lab.L, lab.a, lab.b);
}

// An image pixel's cell always lies in the table, because pass 1 took the same
// value into the range; a host that delivers other pixels in a later pass must
// still not make us index outside the table.
inline CellCoordinates heldInsideTable(CellCoordinates cell) {
    auto hold = [](int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; };
    return {hold(cell.Lq, cellsL), hold(cell.aq, cellsA), hold(cell.bq, cellsB)};
}
