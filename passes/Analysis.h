// Passes 1 and 2. Pass 1 conditions every pixel into Lab, records the Lab
// range, sums the conditioned input and runs the census, caching each pixel's
// Lab value and raw colour when the buffers exist. Pass 2 turns every pixel
// into its cell, counts it into the histogram and leaves the cells in the
// planes for the later passes. Without the caches, both recompute from the
// host's rows, with identical results.
#pragma once

#include <cstdint>

#include "passes/Census.h"

struct PluginState;

// `census`: whether the image has more colours than requested (after all rows).
[[nodiscard]] int16_t analyseImage(PluginState* state, CensusVerdict* census);
[[nodiscard]] int16_t countCells(PluginState* state);
