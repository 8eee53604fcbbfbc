#include "color/WorkingSettings.h"

#include "plugin/FilterParameters.h"

WorkingSettings workingSettings;

namespace {

constexpr float weightPerTenth = 0.2f;  // divided by 10: a weighting of 1.0 gives 0.2
constexpr double differenceOffset = 127.5;

float weightFromTenths(int16_t tenths) {
    return float(double(tenths) * double(weightPerTenth) / 10.0);
}

}  // namespace

void deriveWorkingSettings(const FilterParameters* parameters) {
    WorkingSettings& s = workingSettings;
    int32_t count = parameters->numberOfColors;
    if (count < smallestColorCount) count = smallestColorCount;
    if (count > largestColorCount) count = largestColorCount;
    s.colorCount = count;
    s.sortOrder = (parameters->flags >> 2) & 3;
    s.initialStep = 1 << (parameters->flags & flagShadingMask);
    double step = s.initialStep;
    if (double(s.colorCount) < step * step * step)
        s.initialStep = s.colorCount >= 128 ? 4 : s.colorCount >= 16 ? 2 : 1;

    s.lumaLow = float(parameters->lumaLower);
    s.lumaHigh = float(parameters->lumaUpper);
    s.blueLow = float(parameters->blueLower - differenceOffset);
    s.blueHigh = float(parameters->blueUpper - differenceOffset);
    s.redLow = float(parameters->redLower - differenceOffset);
    s.redHigh = float(parameters->redUpper - differenceOffset);
    s.darkPoint = float(parameters->darkSetPoint);
    s.lightPoint = float(parameters->lightSetPoint);
    s.inputGamma = float(parameters->inputGamma100);
    s.displayGamma = float(parameters->displayGamma100);
    s.redWeight = weightFromTenths(parameters->redWeight10);
    s.blueWeight = weightFromTenths(parameters->blueWeight10);

    double emphasis = parameters->emphasis100 / 100.0;
    if (emphasis < 0) emphasis *= 0.5;
    s.gammaRatio = float(double(s.inputGamma) / 100.0 * (emphasis + 1.0));

    s.darkLinear = (parameters->flags & flagDarkLinear) != 0;
    s.standardCie = (parameters->flags & flagStandardCie) != 0;
    s.compensate = (parameters->flags & flagCompensate) != 0;
}
