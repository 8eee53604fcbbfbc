// The 128 × 32 × 32 cell space shared by the histogram and the palette map:
// three blocks (128 top pointers, 4096 middle pointers, the cells), reached as
// table[L][a][b]. The cells of one table are contiguous in L-a-b order, so
// `cellsOf` gives fast code a flat view of the same memory.
#pragma once

#include <cstdint>

#include "color/CellGrid.h"

using ColorHistogram = int32_t***;  // signed 32-bit pixel count per cell
using PaletteMap = uint8_t***;      // palette index per cell

class PaletteServices;

// Both return none, with nothing left allocated, when memory runs out.
ColorHistogram createHistogram(PaletteServices& services);
void releaseHistogram(PaletteServices& services, ColorHistogram table);
PaletteMap createPaletteMap(PaletteServices& services);
void releasePaletteMap(PaletteServices& services, PaletteMap table);

inline constexpr int flatCellIndex(int L, int a, int b) { return (L * cellsA + a) * cellsB + b; }

inline int32_t* cellsOf(ColorHistogram table) { return table[0][0]; }
inline uint8_t* cellsOf(PaletteMap table) { return table[0][0]; }
