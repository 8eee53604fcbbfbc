// The nearest palette entry without looking at every entry: the entries in
// order of L, searched outwards from the value's L, stop in each direction
// once the L difference alone (which counts four times) is farther than the
// best entry found; a small palette is scanned whole. The answer is that of
// nearestPaletteEntry in every case: the earliest entry of the least
// distance, computed as it computes it, and entry 0 when the value is not
// finite.
#pragma once

#include <cstdint>

struct PaletteOrder {
    int entries;
    int16_t byL[256];  // entry numbers by ascending L, ties by number
    // Their L, a and b values, in that order: a search reads them in a row.
    double L[256], a[256], b[256];
};

void orderPalette(float* const paletteLab[3], int entries, PaletteOrder* order);

int16_t nearestEntryInOrder(const PaletteOrder& order, double L, double a, double b);
