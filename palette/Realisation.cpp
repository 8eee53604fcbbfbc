/*
 * Writes each box's index into the map cells the box covers and converts its mean cell to an 8-bit
 * colour. The mean is scaled back to Lab, sent through the model's inverse transform, then raised
 * to the gamma exponent by paletteLevel. The map and the colour block are both obtained before any
 * box is handled, so failure can occur only at the start.
 */
#include "palette/Realisation.h"

#include <cmath>
#include <cstring>

#include "color/Power.h"
#include "palette/Palette.h"
#include "palette/PaletteServices.h"

namespace {

constexpr float oneOver127 = 0.007874016f;  // 1/127 as a float
constexpr float oneOver31 = 0.032258064f;   // 1/31 as a float

}  // namespace

// Truncates instead of rounding, except at the top: a level of 127.5 gives 127, 254 stays 254 and
// 254.3 gives 255.
uint8_t paletteLevel(float component, double exponent) {
    if (!(component >= 0)) component = 0;  // below 0 or not a number
    float level = float(power(double(component), exponent) * 255.0);
    if (level > 254) return 255;
    // Written as a negation so that a level that is not a number also lands here; converting one
    // to an integer is undefined.
    if (!(level >= 0)) return 0;
    return uint8_t(level);
}

PaletteMap realisePalette(PaletteServices& services, const RealisationModel& model,
                          int colorCount, int boxCount, const ColorBox* boxes, Palette* palette) {
    // Rounded to float before widening, so the exponent carries only float precision; dropping the
    // cast could shift levels near a truncation step.
    const double exponent = float(1.0 / double(model.gammaRatio));
    const LabRange& lab = model.range;
    PaletteMap map = createPaletteMap(services);
    if (map == nullptr) return nullptr;
    auto* block = static_cast<uint8_t*>(services.allocateClearedArray(uint32_t(colorCount), 3));
    // The palette's pointers are set only after both allocations succeed, so a failure leaves the
    // caller's record unchanged.
    if (block == nullptr) {
        releasePaletteMap(services, map);
        return nullptr;
    }
    palette->R = block;
    palette->G = block + colorCount;
    palette->B = block + 2 * colorCount;

    for (int i = 0; i < boxCount; ++i) {
        const ColorBox& box = boxes[i];
        const CellRange& range = box.range;
        // Cells along b are contiguous, so each L-a row is one memset. It stores i as a single
        // byte, which limits the boxes to 256. The width test keeps inverted bounds from becoming
        // a huge size_t.
        for (int L = range.axis[0].low; L < range.axis[0].high; ++L)
            for (int a = range.axis[1].low; a < range.axis[1].high; ++a)
                std::memset(map[L][a] + range.axis[2].low, i,
                            size_t(range.axis[2].high > range.axis[2].low
                                       ? range.axis[2].high - range.axis[2].low
                                       : 0));
        // Index 0 maps to the low end of the Lab range and the last index, 127 for L and 31 for a
        // and b, to low end plus span. An L mean of 63.5 lands halfway.
        const float L = float(lab.Lmin + (double(box.mean[0]) * lab.Lspan) * double(oneOver127));
        const float a = float(lab.amin + (double(box.mean[1]) * lab.aspan) * double(oneOver31));
        const float b = float(lab.bmin + (double(box.mean[2]) * lab.bspan) * double(oneOver31));
        RgbColor rgb = model.inverse(L, a, b, model.darkLinear);
        palette->R[i] = paletteLevel(rgb.r, exponent);
        palette->G[i] = paletteLevel(rgb.g, exponent);
        palette->B[i] = paletteLevel(rgb.b, exponent);
    }
    return map;
}
