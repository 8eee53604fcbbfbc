/*
 * Turns the parameter block into the settings of one run: the colour count is held to its limits,
 * bit fields are unpacked, and stored integers are shifted or rescaled into floats. Order matters
 * in two places: the initial step is checked against the count already limited, and the gamma
 * ratio reads the input gamma already stored. The block itself is only read.
 */
#include "color/WorkingSettings.h"

#include "parameters/FilterParameters.h"

namespace {

constexpr float weightPerTenth = 0.2f;  // divided by 10: a weighting of 1.0 gives 0.2
constexpr double differenceOffset = 127.5;

float weightFromTenths(int16_t tenths) {
    return float(double(tenths) * double(weightPerTenth) / 10.0);
}

}  // namespace

WorkingSettings deriveWorkingSettings(const FilterParameters* parameters) {
    WorkingSettings settings{};
    int32_t count = parameters->numberOfColors;
    if (count < smallestColorCount) count = smallestColorCount;
    if (count > largestColorCount) count = largestColorCount;
    settings.colorCount = count;
    settings.sortOrder = (parameters->flags >> 2) & 3;
    settings.initialStep = 1 << (parameters->flags & flagShadingMask);
    double step = settings.initialStep;
    // A step whose cube exceeds the count is replaced by a smaller one that fits: step 4 with 60
    // colours would need 64, so it becomes 2, which needs 8.
    if (double(settings.colorCount) < step * step * step)
        settings.initialStep = settings.colorCount >= 128 ? 4 : settings.colorCount >= 16 ? 2 : 1;

    settings.lumaLow = float(parameters->lumaLower);
    settings.lumaHigh = float(parameters->lumaUpper);
    settings.blueLow = float(parameters->blueLower - differenceOffset);
    settings.blueHigh = float(parameters->blueUpper - differenceOffset);
    settings.redLow = float(parameters->redLower - differenceOffset);
    settings.redHigh = float(parameters->redUpper - differenceOffset);
    settings.darkPoint = float(parameters->darkSetPoint);
    settings.lightPoint = float(parameters->lightSetPoint);
    settings.inputGamma = float(parameters->inputGamma100);
    settings.displayGamma = float(parameters->displayGamma100);
    settings.redWeight = weightFromTenths(parameters->redWeight10);
    settings.blueWeight = weightFromTenths(parameters->blueWeight10);

    double emphasis = parameters->emphasis100 / 100.0;
    // Negative emphasis counts half, so −100 halves the ratio just as +100 doubles it. Input gamma
    // 220 with emphasis −50 gives 2.2 × 0.75 = 1.65.
    if (emphasis < 0) emphasis *= 0.5;
    settings.gammaRatio = float(double(settings.inputGamma) / 100.0 * (emphasis + 1.0));

    settings.darkLinear = (parameters->flags & flagDarkLinear) != 0;
    settings.standardCie = (parameters->flags & flagStandardCie) != 0;
    settings.compensate = (parameters->flags & flagCompensate) != 0;
    settings.skipAdjustmentRows = (parameters->flags & flagSkipAdjustmentRows) != 0;
    settings.diffusion = parameters->errorDiffusion != 0;
    settings.diffusionStrength = parameters->diffusionStrength;
    return settings;
}
