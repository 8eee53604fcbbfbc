// Turns the ordered boxes into the palette: every cell of box i maps to entry
// i in the `PaletteMap`, and each box's mean cell goes back through the Lab
// range and the run's inverse transform to an 8-bit colour.
#pragma once

#include "palette/BoxStatistics.h"

struct PluginState;
struct Palette;

// The map, or none (nothing left allocated) when memory ran out. The palette
// block holds colorCount entries; those from n on stay black.
PaletteMap realisePalette(PluginState* state, int colorCount, int n, const ColorBox* boxes,
                          Palette* palette);
