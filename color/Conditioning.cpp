// Y, Cb, B′, G′ and the divisor D are held as 32-bit floats; Cr, R′, W and
// the linearised components stay in double. A component that the extreme
// settings of a foreign block drive below 0 is held at 0, and a Lab value
// that is not finite becomes 0, so that every later stage sees finite values.
#include "color/Conditioning.h"

#include <cmath>

#include "color/Levels.h"
#include "color/Power.h"
#include "color/WorkingSettings.h"

namespace {

constexpr double blueDifferenceScale = 0.564f;
constexpr double redDifferenceScale = 0.713f;
constexpr double redFromCr = 1.402f;
constexpr double blueFromCb = 1.772f;
constexpr double greenFromY = 1.7035775f;
constexpr double greenFromRed = 0.5093697f;
constexpr double greenFromBlue = 0.19420783f;
constexpr double forcingMargin = 2.5;           // levels around the luma thresholds
constexpr double darkGreyFactor = 0.9373f;      // lumaLow 16 gives grey 14
constexpr double lightGreyFactor = 1.0668943f;  // lumaHigh 240 gives grey 256

int wholeLevel(double value) {
    if (!(value > 0)) return 0;
    return int(value);  // bounded by the 16-bit thresholds, far inside int
}

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

ConditionedLevels conditionedLevels(const WorkingSettings& settings, float R, float G, float B) {
    float Y = float(lumaR * R + lumaG * G + lumaB * B);
    float Cb = float((double(B) - Y) * blueDifferenceScale);
    double Cr = (double(R) - Y) * redDifferenceScale;

    if (Y < settings.lumaLow) Y = settings.lumaLow;
    if (Cb < settings.blueLow) Cb = settings.blueLow;
    if (Cr < settings.redLow) Cr = settings.redLow;
    if (Y > settings.lumaHigh) Y = settings.lumaHigh;
    if (Cb > settings.blueHigh) Cb = settings.blueHigh;
    if (Cr > settings.redHigh) Cr = settings.redHigh;

    double red = Y + redFromCr * Cr;
    float blue = float(Y + blueFromCb * Cb);
    float green = float(greenFromY * Y - greenFromRed * red - greenFromBlue * blue);

    float divisor = float(double(settings.redWeight) + settings.blueWeight + 1.0);
    auto weightedLuma = [&]() {
        if (divisor == 0) return double(Y);  // weights summing to −1: plain luma
        return (double(settings.redWeight) * red + double(settings.blueWeight) * blue + Y) / divisor;
    };
    if (weightedLuma() - forcingMargin <= settings.lumaLow) {
        red = double(settings.lumaLow) * darkGreyFactor;
        green = blue = float(red);
    }
    if (weightedLuma() + forcingMargin >= settings.lumaHigh) {
        red = double(settings.lumaHigh) * lightGreyFactor;
        green = blue = float(red);
    }
    return {wholeLevel(red), wholeLevel(green), wholeLevel(blue)};
}

float linearisedLevel(const WorkingSettings& settings, int32_t level) {
    double value = level * levelScale;
    if (settings.gammaRatio != 1.0f) value = power(value, double(settings.gammaRatio));
    return float(value);
}

LabColor labOfLinearised(ForwardTransform forward, float r, float g, float b) {
    LabColor lab = forward(r, g, b);
    return {finiteOrZero(lab.L), finiteOrZero(lab.a), finiteOrZero(lab.b)};
}

ConditionedPixel conditionPixel(const ColorModel& model, float R, float G, float B) {
    const WorkingSettings& settings = model.settings;
    const ConditionedLevels levels = conditionedLevels(settings, R, G, B);
    return {levels, labOfLinearised(model.transforms.forward, linearisedLevel(settings, levels.R),
                                    linearisedLevel(settings, levels.G), linearisedLevel(settings, levels.B))};
}
