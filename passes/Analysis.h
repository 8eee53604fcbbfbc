// Passes 1 and 2. Pass 1 conditions every pixel into Lab, records the Lab
// range, sums the conditioned levels and runs the census, caching each pixel's
// Lab value and raw colour when the buffers exist. Pass 2 turns every pixel
// into its cell, counts it into the histogram and leaves the cells in the
// planes for the later passes. Without the caches, both recompute from the
// host's rows, with identical results.
#pragma once

#include <cstdint>

#include "passes/Census.h"

struct PassContext;

// Integer means of the conditioned input levels (R, G, B) over the picture,
// from exact 64-bit sums that the pass forming them keeps to itself: pass 1,
// or pass 2 when the levels come from the colour index (which pass 2 reads
// for every pixel anyway). Pass 3's colour compensation reads them.
struct InputMeans {
    uint64_t levels[3];
};

// `census`: whether the image has more colours than requested (after all rows).
// `means`: formed here unless the colour index was made (then by countCells).
[[nodiscard]] int16_t analyseImage(PassContext& run, CensusVerdict* census, InputMeans* means);
[[nodiscard]] int16_t countCells(PassContext& run, InputMeans* means);
