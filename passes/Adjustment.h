// Pass 3: palette entries that pixels find very dark or very light become the
// set-point greys (tested per pixel, so an entry is re-tested as it changes),
// then the palette is gamma-corrected for the display and scaled so that the
// mapped image's mean colour matches the input's.
#pragma once

#include <cstdint>

struct InputMeans;
struct PassContext;

struct PaletteAdjustment {
    // Sums of the palette colours of all pixels visited (R, G, B), exact; the
    // mapped means are formed from them once, after the last row.
    uint64_t mappedSums[3];
    float mappedMeans[3];
    // Nonzero when the entry was forced to a set-point grey by the last pixel
    // that tested it.
    uint8_t fixed[256];
};

// `inputMeans`: what the compensation scales the mapped means to (from passes 1–2).
[[nodiscard]] int16_t adjustPalette(PassContext& run, const InputMeans& inputMeans,
                                    PaletteAdjustment* adjustment);
void finishPaletteAdjustment(PassContext& run, const InputMeans& inputMeans,
                             PaletteAdjustment* adjustment);
