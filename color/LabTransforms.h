// Transforms between RGB (0–1, 1 = level 255) and the L*a*b*-like space of
// the palette builder (white point of illuminant C). Two pairs exist: the
// default cube-root pair without linear segments, and the standard pair with
// a linear segment near black decided by one test for all three components.
// Every result is a 32-bit float; everything in between is double.
#pragma once

struct LabColor {
    float L;  // nominally 0–100
    float a;
    float b;
};

struct RgbColor {
    float r;  // nominally 0–1, not clamped
    float g;
    float b;
};

using ForwardTransform = LabColor (*)(float r, float g, float b);
// `darkLinear` switches the dark-region rule of the cube-root inverse.
using InverseTransform = RgbColor (*)(float L, float a, float b, int darkLinear);

LabColor labFromRgbCubeRoot(float r, float g, float b);
RgbColor rgbFromLabCubeRoot(float L, float a, float b, int darkLinear);
LabColor labFromRgbStandard(float r, float g, float b);
RgbColor rgbFromLabStandard(float L, float a, float b, int darkLinear);

// The fixed transform of a final palette colour (levels 0–255): the standard
// forward formula with the cube root taken as the power 1/3 in double.
LabColor labFromPaletteColor(float R, float G, float B);

// A run's pair, chosen by `standardCie` (0 or 1) when the run is set up.
struct TransformPair {
    ForwardTransform forward;
    InverseTransform inverse;
};
TransformPair selectTransforms(int standardCie);
