// The settings of one run, derived from the parameter block once the options
// dialog is over, in the units the colour model and the passes work in. The
// set-up writes them into the run's record; from then on the colour model,
// the palette build and all four passes read them there, and none of them
// reads the block or writes here.
#pragma once

#include <cstdint>

struct FilterParameters;

struct WorkingSettings {
    int32_t colorCount;   // palette entries N, 2–256
    int32_t initialStep;  // initial partition step 1, 2 or 4; initialStep³ ≤ colorCount
    int32_t sortOrder;    // palette order 0–3
    float lumaLow;        // luma level below which pixels are clamped, 0–255
    float lumaHigh;       // luma level above which pixels are clamped
    float blueLow;        // blue-difference bounds, level − 127.5
    float blueHigh;
    float redLow;         // red-difference bounds, level − 127.5
    float redHigh;
    float darkPoint;      // dark set-point grey level
    float lightPoint;     // light set-point grey level
    float inputGamma;     // hundredths (100 = gamma 1.00)
    float displayGamma;   // hundredths
    float redWeight;      // weight of R′ in the weighted luma, tenths × 0.02
    float blueWeight;     // weight of B′ in the weighted luma
    float gammaRatio;     // exponent applied to linearised input, input gamma × emphasis
    int32_t darkLinear;   // 0 or 1: dark-region rule of the cube-root inverse
    int32_t standardCie;  // 0 or 1: transform pair
    int32_t compensate;   // 0 or 1: colour compensation of the palette
    int32_t skipAdjustmentRows;  // 0 or 1: pass 3 leaves the set points out
    int32_t diffusion;           // 0 or 1: the output pass diffuses the error
    int32_t diffusionStrength;   // percent of the error diffused, signed
};

// Smallest and largest colour counts a run accepts; a stored count outside
// them is held to them, since the census and the byte-wide index depend on it.
constexpr int32_t smallestColorCount = 2;
constexpr int32_t largestColorCount = 256;

// The settings of a run with the block `parameters`.
WorkingSettings deriveWorkingSettings(const FilterParameters* parameters);
