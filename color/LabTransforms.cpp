// Constants are single precision, as the colour model has always used them;
// only the exponent of the palette-colour transform and the cube-root
// inverse's dark threshold are double.
#include "color/LabTransforms.h"

#include "color/Power.h"

#include "color/Levels.h"

namespace {

constexpr double Xn = 0.98072f;
constexpr double Yn = 1.0f;
constexpr double Zn = 1.18225f;
constexpr double epsilon = 0.008856f;
constexpr double slope = 7.787f;
constexpr double offset = 0.13793103f;  // 16 / 116
constexpr double linearLForward = 903.29f;
constexpr double linearLInverse = 903.3f;
constexpr double standardDarkL = 7.9996f;
constexpr double cubeRootDarkL = 7.9997;  // double, unlike the rest
constexpr double oneOver116 = 0.00862069f;
constexpr double aStep = 0.002f;
constexpr double bStep = 0.005f;
// Widened to double, this lies about 1e-8 above 1/3, so it and paletteCubeRoot can give results
// that differ in the last bits.
constexpr double pairedCubeRoot = 0.33333334f;
constexpr double paletteCubeRoot = 1.0 / 3.0;

// Forward matrix, rows X, Y, Z.
constexpr double mXr = 0.61f, mXg = 0.17f, mXb = 0.20f;
constexpr double mYr = 0.30f, mYg = 0.59f, mYb = 0.11f;
constexpr double mZg = 0.066f, mZb = 1.12f;

struct Tristimulus {
    double X, Y, Z;
};

// Non-negative r, g and b keep all three results non-negative, which the callers need because
// power returns not-a-number below zero.
Tristimulus relativeTristimulus(double r, double g, double b) {
    return {(mXr * r + mXg * g + mXb * b) / Xn, (mYr * r + mYg * g + mYb * b) / Yn,
            (mZg * g + mZb * b) / Zn};
}

// Steps 2 to 4 of the standard forward transform, with the given cube root.
LabColor standardLab(const Tristimulus& t, double cubeRootExponent) {
    // L tests Y alone, unlike fx, fy and fz below. Its two branches meet at the threshold: 903.29
    // × 0.008856 and 116 × 0.20689 − 16 are both about 7.9996, the value of standardDarkL.
    double L = t.Y > epsilon ? 116.0 * power(t.Y, cubeRootExponent) - 16.0
                             : linearLForward * t.Y;
    double fx, fy, fz;
    // One component above the threshold sends all three through the cube root, so the differences
    // in a and b are taken on a single curve.
    if (t.X > epsilon || t.Y > epsilon || t.Z > epsilon) {
        fx = power(t.X, cubeRootExponent);
        fy = power(t.Y, cubeRootExponent);
        fz = power(t.Z, cubeRootExponent);
    } else {
        // The offset cancels in the differences below, leaving a = 500 × slope × (X − Y).
        fx = slope * t.X + offset;
        fy = slope * t.Y + offset;
        fz = slope * t.Z + offset;
    }
    return {float(L), float(500.0 * (fx - fy)), float(200.0 * (fy - fz))};
}

}  // namespace

TransformPair selectTransforms(int standardCie) {
    if (standardCie) return {labFromRgbStandard, rgbFromLabStandard};
    return {labFromRgbCubeRoot, rgbFromLabCubeRoot};
}

LabColor labFromRgbCubeRoot(float r, float g, float b) {
    Tristimulus t = relativeTristimulus(r, g, b);
    double fx = power(t.X, pairedCubeRoot);
    double fy = power(t.Y, pairedCubeRoot);
    double fz = power(t.Z, pairedCubeRoot);
    double L = 116.0 * fy - 16.0;
    // Y below (16/116)³, about 0.0026, gives a negative L, down to −16 for black. Only L is held
    // at 0; a and b keep the roots as they are.
    if (L < 0) L = 0;
    return {float(L), float(500.0 * (fx - fy)), float(200.0 * (fy - fz))};
}

RgbColor rgbFromLabCubeRoot(float L, float a, float b, int darkLinear) {
    double fy = (double(L) + 16.0) * oneOver116;
    double fx = fy + aStep * a;
    double fz = fy - bStep * b;
    double Y = cube(fy) * Yn;
    double X = cube(fx) * Xn;
    double Z = cube(fz) * Zn;
    double kR = 0.5129f, kG = 1.977f, kB = 0.1165f;
    // At the threshold these products reach the constants above (0.0641157 × 7.9997 ≈ 0.5129), so
    // the result does not jump. At L = 0 the Y terms vanish, although fy is still about 16/116.
    if (darkLinear && L < cubeRootDarkL) {
        kR = double(0.0641157f) * L;
        kG = double(0.24713735f) * L;
        kB = double(0.014563228f) * L;
    }
    double red = double(1.8916f) * X - kR * Y - double(0.2874f) * Z;
    double green = double(-0.9725f) * X + kG * Y - double(0.0206f) * Z;
    double blue = double(0.0573f) * X - kB * Y + double(0.8941f) * Z;
    return {float(red), float(green), float(blue)};
}

LabColor labFromRgbStandard(float r, float g, float b) {
    return standardLab(relativeTristimulus(r, g, b), pairedCubeRoot);
}

// The last parameter is ignored; it lets the function fit InverseTransform.
RgbColor rgbFromLabStandard(float L, float a, float b, int) {
    double fy, y;
    if (L > standardDarkL) {
        fy = (double(L) + 16.0) * oneOver116;
        y = cube(fy);
    } else {
        fy = double(L) / linearLInverse;  // the relative luminance itself
        y = fy;
    }
    double fx = fy + aStep * a;
    double fz = fy - bStep * b;
    double X, Z;
    if (fx > epsilon || fy > epsilon || fz > epsilon) {
        X = cube(fx) * Xn;
        Z = cube(fz) * Zn;
    } else {
        // The forward linear segment solved for X: slope × (X − Y) = a / 500, with fy holding Y
        // itself here. Z follows likewise from b / 200.
        X = (slope * fy + aStep * a) / slope * Xn;
        Z = (slope * fy - bStep * b) / slope * Zn;
    }
    double Y = y * Yn;
    double red = double(1.8915807f) * X - double(0.51288074f) * Y - double(0.28741005f) * Z;
    double green = double(-0.9725053f) * X + double(1.9774275f) * Y - double(0.020549959f) * Z;
    double blue = double(0.05730835f) * X - double(0.116526976f) * Y + double(0.8940681f) * Z;
    return {float(red), float(green), float(blue)};
}

LabColor labFromPaletteColor(float R, float G, float B) {
    return standardLab(relativeTristimulus(R * levelScale, G * levelScale, B * levelScale),
                       paletteCubeRoot);
}
