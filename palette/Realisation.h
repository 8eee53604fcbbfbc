// Turns the ordered boxes into the palette: every cell of box i maps to entry
// i in the `PaletteMap`, and each box's mean cell goes back through the Lab
// range and the run's inverse transform to an 8-bit colour.
#pragma once

#include <cstdint>

#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "palette/BoxStatistics.h"

class PaletteServices;
struct Palette;

// The 8-bit level of one colour component (nominally 0–1): below 0 or not a
// number gives 0; component^exponent × 255 above 254 gives 255, else it is
// truncated.
uint8_t paletteLevel(float component, double exponent);

// What realisation takes from the colour model of the run: the Lab range the
// cells were stretched over, the run's inverse transform and its dark-region
// rule, and the gamma ratio whose inverse is the levels' exponent.
struct RealisationModel {
    LabRange range;
    InverseTransform inverse;
    int32_t darkLinear;
    float gammaRatio;
};

// The map, or none (nothing left allocated) when memory ran out. The palette
// block holds colorCount entries; those from boxCount on stay black.
PaletteMap realisePalette(PaletteServices& services, const RealisationModel& model,
                          int colorCount, int boxCount, const ColorBox* boxes, Palette* palette);
