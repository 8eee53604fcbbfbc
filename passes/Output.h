// Pass 4: writes every pixel of the filter rectangle with the colour of its
// palette entry. With error diffusion the pass works in Lab: each pixel's
// value plus the error carried to it picks the entry, and the difference
// (scaled by the strength) goes to the right neighbour and three neighbours
// below with the Floyd–Steinberg weights 7, 3, 5 and 1 sixteenths.
#pragma once

#include <cstdint>

struct PassContext;
struct PaletteAdjustment;

struct OutputPassState {
    uint8_t* planeCursors[3];  // L, a, b planes; none without planes
    float** errorRowTable;     // rows 0, 1, 0 of the error ring; none without diffusion
    float* paletteLab[3];      // L, a, b of every entry; none without diffusion
    int32_t rowWidth;          // pixels per row (wider than 16 bits for a foreign rectangle)
    int16_t ringCount;         // error rows in use: 2, 1 on the last row
    int16_t ringIndex;         // the current line's error row, 0 or 1
};

[[nodiscard]] int16_t writeOutput(PassContext& run, PaletteAdjustment* adjustment);
