// Working settings and the Lab transforms. Every later stage truncates these
// values into cells, so beside the worked examples the transforms are checked
// bit for bit, over sweeps, against digests from an independent reference
// (tests/reference/color_reference.py: the definitions written in Python,
// powers correctly rounded).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TestModel.h"
#include "TestBytes.h"
#include "ColorReference.h"
#include "TestSupport.h"
#include "WordDigest.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "parameters/FilterParameters.h"

using namespace testing_support;

namespace {

// Stores the result in the shared testModel and hands back a reference into it, so a second call
// overwrites what an earlier reference shows. Read one result completely before deriving the next,
// as the loops below do.
const WorkingSettings& settingsFrom(const FilterParameters& parameters) {
    testModel.settings = deriveWorkingSettings(&parameters);
    return testModel.settings;
}

// ---------------------------------------------------------------------------
// Working settings

TEST(WorkingSettingsTest, DefaultsGiveTheDocumentedSettings) {
    const WorkingSettings& s = settingsFrom(defaultParameters());
    EXPECT_EQ(s.colorCount, 256);
    EXPECT_EQ(s.initialStep, 4);
    EXPECT_EQ(s.sortOrder, 1);
    EXPECT_EQ(s.lumaLow, 16.0f);
    EXPECT_EQ(s.lumaHigh, 240.0f);
    // The two bounds are not mirror images: 16 − 127.5 is −111.5, while 240 − 127.5 is 112.5.
    EXPECT_EQ(s.blueLow, -111.5f);
    EXPECT_EQ(s.blueHigh, 112.5f);
    EXPECT_EQ(s.redLow, -111.5f);
    EXPECT_EQ(s.redHigh, 112.5f);
    EXPECT_EQ(s.darkPoint, 8.0f);
    EXPECT_EQ(s.lightPoint, 247.0f);
    EXPECT_EQ(s.inputGamma, 100.0f);
    EXPECT_EQ(s.displayGamma, 100.0f);
    EXPECT_EQ(bitsOf(s.redWeight), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(s.blueWeight), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(s.gammaRatio), bitsOf(1.0f));  // exactly 1: the power is skipped
    EXPECT_EQ(s.darkLinear, 1);
    EXPECT_EQ(s.standardCie, 0);
    EXPECT_EQ(s.compensate, 1);
}

// The result depends on the shading it starts from, not on the count alone. With 8 colours shading
// 1 keeps step 2, since 2³ is 8, yet 10 or 15 colours with shading 2 drop from 4 right down to 1.
// In the rows that fall back, a step is reached from twice its cube upwards: 2 from 16 colours, 4
// from 128.
TEST(WorkingSettingsTest, InitialStepFallsBackUntilItsCubeFitsTheColorCount) {
    struct Case {
        int16_t colors;
        uint16_t shading;  // flags bits 0 to 1
        int32_t step;
    } cases[] = {
        {40, 2, 2},  {10, 2, 1},   {7, 1, 1},    {8, 1, 2},   {64, 2, 4},  {63, 2, 2},
        {16, 2, 2},  {15, 2, 1},   {2, 0, 1},    {256, 0, 1}, {256, 3, 4},  // 8³ never fits
        {127, 3, 2}, {128, 3, 4},  {256, 1, 2},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.numberOfColors = c.colors;
        // Replaces the two shading bits and leaves the other default flags as they are, so a row
        // varies nothing but colours and shading.
        parameters.flags = uint16_t((parameters.flags & ~flagShadingMask) | c.shading);
        const WorkingSettings& s = settingsFrom(parameters);
        EXPECT_EQ(s.initialStep, c.step) << c.colors << " colours, shading " << c.shading;
        // The bound that holds whatever the fallback path: a first grid of step³ cells has no more
        // cells than there are colours. The exact steps are pinned by the line above.
        EXPECT_LE(double(s.initialStep) * s.initialStep * s.initialStep, double(s.colorCount));
    }
}

// The stored count is a signed 16-bit number, so a parameter block can hold negatives and values
// far past 256. The step column shows that the held count is what the fallback sees: −1 becomes 2,
// where neither 4³ nor 2³ fits, and 1000 becomes 256, where 4³ does.
TEST(WorkingSettingsTest, ColorCountOutsideTwoTo256IsHeldToTheRange) {
    struct Case {
        int16_t stored;
        int32_t count;
        int32_t lowStep;  // initialStep with shading Low, from the held count
    } cases[] = {
        {-32768, 2, 1}, {-1, 2, 1}, {0, 2, 1}, {1, 2, 1},         {2, 2, 1},
        {256, 256, 4},  {257, 256, 4}, {1000, 256, 4}, {32767, 256, 4},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.numberOfColors = c.stored;
        const WorkingSettings& s = settingsFrom(parameters);
        EXPECT_EQ(s.colorCount, c.count) << c.stored;
        EXPECT_EQ(s.initialStep, c.lowStep) << c.stored;
    }
}

// Bits 2 and 3 form the sort order as a number, so 0x000C gives 3 and 0x0008 gives 2. Bit 4 is
// compensate, bit 5 standardCie and bit 6 darkLinear. 0xFF83 sets exactly the bits outside these
// five and must give zeros, which shows that the shading bits and the high byte do not leak into
// the switches.
TEST(WorkingSettingsTest, FlagBitsGiveSortOrderAndSwitches) {
    struct Case {
        uint16_t flags;
        int32_t sortOrder, darkLinear, standardCie, compensate;
    } cases[] = {
        {0x0000, 0, 0, 0, 0}, {0x000C, 3, 0, 0, 0}, {0x0008, 2, 0, 0, 0}, {0x0010, 0, 0, 0, 1},
        {0x0020, 0, 0, 1, 0}, {0x0040, 0, 1, 0, 0}, {0xFFFF, 3, 1, 1, 1}, {0xFF83, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.flags = c.flags;
        const WorkingSettings& s = settingsFrom(parameters);
        EXPECT_EQ(s.sortOrder, c.sortOrder) << std::hex << c.flags;
        EXPECT_EQ(s.darkLinear, c.darkLinear) << std::hex << c.flags;
        EXPECT_EQ(s.standardCie, c.standardCie) << std::hex << c.flags;
        EXPECT_EQ(s.compensate, c.compensate) << std::hex << c.flags;
    }
}

// Luma bounds and set points pass through unchanged, and so do the two gammas, still in
// hundredths. Colour-difference bounds lose 127.5, which puts the middle of 0 to 255 at zero: 0
// and 255 become −127.5 and 127.5, 32 becomes −95.5 and 224 becomes 96.5.
TEST(WorkingSettingsTest, ThresholdsAreLevelsAndDifferencesCentredOn127Point5) {
    FilterParameters parameters = defaultParameters();
    parameters.lumaLower = 64;
    parameters.lumaUpper = 192;
    parameters.blueLower = 0;
    parameters.blueUpper = 255;
    parameters.redLower = 32;
    parameters.redUpper = 224;
    parameters.darkSetPoint = 3;
    parameters.lightSetPoint = 251;
    parameters.inputGamma100 = 75;
    parameters.displayGamma100 = 300;
    const WorkingSettings& s = settingsFrom(parameters);
    EXPECT_EQ(s.lumaLow, 64.0f);
    EXPECT_EQ(s.lumaHigh, 192.0f);
    EXPECT_EQ(s.blueLow, -127.5f);
    EXPECT_EQ(s.blueHigh, 127.5f);
    EXPECT_EQ(s.redLow, -95.5f);
    EXPECT_EQ(s.redHigh, 96.5f);
    EXPECT_EQ(s.darkPoint, 3.0f);
    EXPECT_EQ(s.lightPoint, 251.0f);
    EXPECT_EQ(s.inputGamma, 75.0f);
    EXPECT_EQ(s.displayGamma, 300.0f);
}

TEST(WorkingSettingsTest, WeightIsTenthsTimesSinglePrecisionPoint2Over10) {
    // 3 tenths: 3 × 0.2f / 10 in double rounds to 0.0600000024, one unit above
    // the float nearest 0.06 that a double 0.2 would give.
    struct Case {
        int16_t tenths;
        float weight;
    } cases[] = {
        {0, 0.0f}, {3, 0.0600000024f}, {10, 0.2f}, {-10, -0.2f}, {30, 0.6f}, {40, 0.8f},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.redWeight10 = c.tenths;
        parameters.blueWeight10 = c.tenths;
        const WorkingSettings& s = settingsFrom(parameters);
        EXPECT_EQ(bitsOf(s.redWeight), bitsOf(c.weight)) << c.tenths;
        EXPECT_EQ(bitsOf(s.blueWeight), bitsOf(c.weight)) << c.tenths;
    }
    // Keeps the 3-tenths row meaningful: if both ways of working gave the same float, that row
    // could not tell a single-precision 0.2 from a double one.
    EXPECT_NE(bitsOf(0.0600000024f), bitsOf(float(0.06)));

    // Every stored value, against the independent reference's digest.
    WordDigest digest;
    // The counter is an int because a 16-bit one could never pass 32767 to end the loop.
    for (int tenths = -32768; tenths <= 32767; ++tenths) {
        FilterParameters parameters = defaultParameters();
        parameters.redWeight10 = int16_t(tenths);
        // Mirrors the range without leaving it: −32768 gives 32767, where a plain negation would
        // give 32768 and overflow 16 bits. As t and −t − 1 are never equal, red and blue always
        // get different tenths, so swapping the two weights changes the digest.
        parameters.blueWeight10 = int16_t(-tenths - 1);
        const WorkingSettings& s = settingsFrom(parameters);
        digest.word(bitsOf(s.redWeight));
        digest.word(bitsOf(s.blueWeight));
    }
    EXPECT_EQ(digest.value, color_reference::weights);
}

// The ratio is gamma / 100 times a factor from e = emphasis / 100: 1 + e when e is positive, 1 + e
// / 2 when it is negative. So 220 with −100 gives 2.2 × 0.5 = 1.1, and 220 with 100 gives 2.2 × 2
// = 4.4. At −200 the factor reaches zero, and a negative gamma passes through as a negative ratio.
TEST(WorkingSettingsTest, GammaRatioIsInputGammaScaledByHalvedDarkOrFullLightEmphasis) {
    struct Case {
        int16_t gamma100, emphasis100;
        float ratio;
    } cases[] = {
        {220, -100, 1.1f}, {220, 100, 4.4f}, {100, 0, 1.0f}, {75, -100, 0.375f},
        {300, 100, 6.0f},  {200, -50, 1.5f}, {100, 50, 1.5f},
        {0, 0, 0.0f},      {100, -200, 0.0f},  // foreign blocks: gamma 0
        {-100, 0, -1.0f},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.inputGamma100 = c.gamma100;
        parameters.emphasis100 = c.emphasis100;
        EXPECT_EQ(bitsOf(settingsFrom(parameters).gammaRatio), bitsOf(c.ratio))
            << c.gamma100 << " " << c.emphasis100;
    }

    // The whole dialog range against the independent reference, in which e is
    // divided in double and never held as a float.
    WordDigest digest;
    // Gamma is the outer loop and emphasis the inner one, 226 × 201 ratios. The digest depends on
    // the order of its words, so the nesting must match the reference script.
    for (int gamma100 = 75; gamma100 <= 300; ++gamma100)
        for (int emphasis100 = -100; emphasis100 <= 100; ++emphasis100) {
            FilterParameters parameters = defaultParameters();
            parameters.inputGamma100 = int16_t(gamma100);
            parameters.emphasis100 = int16_t(emphasis100);
            digest.word(bitsOf(settingsFrom(parameters).gammaRatio));
        }
    EXPECT_EQ(digest.value, color_reference::gammaRatios);
}

// The run derives the settings and picks the pair in its set-up.
class RunSetUpTest : public PluginTest {};

// Goes through colorModelFor and not through the two helpers by themselves, so it also covers that
// settings and transforms come from the same parameter block. Gamma 220 with emphasis −100 gives
// 1.1 and 1000 colours are held to 256, values that defaults would not produce.
TEST_F(RunSetUpTest, TheRunsModelDerivesSettingsAndSelectsThePairByStandardCie) {
    struct Case {
        uint16_t flagsSet;
        ForwardTransform forward;
        InverseTransform inverse;
    } cases[] = {
        {flagStandardCie, labFromRgbStandard, rgbFromLabStandard},
        {0, labFromRgbCubeRoot, rgbFromLabCubeRoot},
    };
    for (const Case& c : cases) {
        prepareParameters();
        FilterParameters* parameters = parametersIn(host);
        // Clears the bit before setting it, so the case with 0 selects the cube-root pair whatever
        // the prepared parameters held.
        parameters->flags = uint16_t((parameters->flags & ~flagStandardCie) | c.flagsSet);
        parameters->inputGamma100 = 220;
        parameters->emphasis100 = -100;
        parameters->numberOfColors = 1000;
        const ColorModel model = colorModelFor(parameters);
        EXPECT_EQ(model.transforms.forward, c.forward);
        EXPECT_EQ(model.transforms.inverse, c.inverse);
        EXPECT_EQ(model.settings.gammaRatio, 1.1f);
        EXPECT_EQ(model.settings.colorCount, 256);
        EXPECT_EQ(model.settings.standardCie, c.flagsSet ? 1 : 0);
    }
}

// Compares bit patterns, so a zero of the wrong sign counts as a difference, which an ordinary
// float comparison would let pass. L, a and b serve the failure message alone.
void expectSameRgb(RgbColor actual, RgbColor expected, const char* what, float L, float a,
                   float b) {
    EXPECT_EQ(bitsOf(actual.r), bitsOf(expected.r)) << what << " r of " << L << " " << a << " " << b;
    EXPECT_EQ(bitsOf(actual.g), bitsOf(expected.g)) << what << " g of " << L << " " << a << " " << b;
    EXPECT_EQ(bitsOf(actual.b), bitsOf(expected.b)) << what << " b of " << L << " " << a << " " << b;
}

// Component values of the sweeps: a grid, the darkest levels where the
// branches change, and the conditioning's light grey 256/255.
std::vector<float> sweepComponents() {
    // Gives 39 values, so a triple loop over them covers 59,319 colours. The values and their
    // order are part of the reference digests: adding, dropping or moving one changes the expected
    // numbers even when the transforms are right.
    std::vector<float> values;
    for (int i = 0; i <= 16; ++i) values.push_back(float(i) / 16.0f);
    for (int i = 1; i <= 20; ++i) values.push_back(float(i) * 0.001f);
    // The product is worked in double and rounded to float once. It comes to about 1.0039, so the
    // sweep also reaches components just past white.
    values.push_back(float(256 * double(0.003921569f)));
    values.push_back(float(14 * double(0.003921569f)));
    return values;
}

// ---------------------------------------------------------------------------
// Forward transforms

struct ForwardCase {
    // The last expected component is called bb because b is already the blue input. One tolerance
    // serves L, a and b alike; 0 demands equal values.
    const char* name;
    float r, g, b;
    float L, a, bb;  // expected, to within the tolerance
    float tolerance;
};

TEST(LabTransformsTest, ForwardTransformsGiveTheWorkedExamples) {
    const ForwardCase both[] = {
        {"white", 1, 1, 1, 100, -0.12f, -0.21f, 0.01f},
        {"black", 0, 0, 0, 0, 0, 0, 0},
        {"grey 0.5", 0.5f, 0.5f, 0.5f, 76.1f, -0.097f, -0.168f, 0.05f},
        {"pure red", 1, 0, 0, 61.7f, 92.1f, 134, 0.4f},
    };
    // Both forward transforms share this table, since at these colours they agree to within the
    // tolerances. Where they part is left to the dark examples and the digests.
    for (const ForwardCase& c : both) {
        for (ForwardTransform forward : {labFromRgbCubeRoot, labFromRgbStandard}) {
            LabColor lab = forward(c.r, c.g, c.b);
            EXPECT_NEAR(lab.L, c.L, c.tolerance) << c.name;
            EXPECT_NEAR(lab.a, c.a, c.tolerance) << c.name;
            EXPECT_NEAR(lab.b, c.bb, c.tolerance) << c.name;
        }
    }
    // White: L exactly 100 within one float unit (116 × 1^(1/3) − 16).
    EXPECT_NEAR(labFromRgbCubeRoot(1, 1, 1).L, 100.0f, 1e-5f);
    // Black through the clamp (cube root) and the linear branch (standard): exact zeros.
    for (ForwardTransform forward : {labFromRgbCubeRoot, labFromRgbStandard}) {
        LabColor black = forward(0, 0, 0);
        // The zero tolerance above would still accept a negative zero; comparing bits does not.
        EXPECT_EQ(bitsOf(black.L), bitsOf(0.0f));
        EXPECT_EQ(bitsOf(black.a), bitsOf(0.0f));
        EXPECT_EQ(bitsOf(black.b), bitsOf(0.0f));
    }

    // Only Z above ε: the common test takes cube roots for all three, while L
    // follows the linear rule on Y alone.
    LabColor blue = labFromRgbStandard(0, 0, 0.01f);
    // Y is about 0.0011 here, and 903.29 × 0.0011 is 0.99. Had L followed the cube-root rule like
    // a and b, 116 × 0.0011^(1/3) − 16 would give about −4, so this value shows that L is decided
    // separately.
    EXPECT_NEAR(blue.L, 0.99f, 0.01f);
    EXPECT_NEAR(blue.a, 11.8f, 0.05f);
    EXPECT_NEAR(blue.b, -21.7f, 0.05f);
    EXPECT_EQ(blue.L, 0x1.fcbbap-1f);  // 903.29 × Y, worked in double from the float constants

    // Dark grey 0.002: L clamps to 0, a and b stay slightly negative.
    LabColor dark = labFromRgbCubeRoot(0.002f, 0.002f, 0.002f);
    // The cube root of 0.002 is about 0.126, and 116 × 0.126 − 16 is about −1.4, hence the clamp.
    // It acts on L alone: a and b are differences of the roots and keep their small values.
    EXPECT_EQ(bitsOf(dark.L), bitsOf(0.0f));
    EXPECT_NEAR(dark.a, -0.02f, 0.01f);
    EXPECT_NEAR(dark.b, -0.03f, 0.01f);
    EXPECT_LT(dark.a, 0.0f);
    EXPECT_LT(dark.b, 0.0f);
}

TEST(LabTransformsTest, PaletteColorTransformMatchesWhiteAndGivesGrey128) {
    // This transform takes components from 0 to 255, where the paired ones take 0 to 1. White is
    // compared within 1e-4 and not bit for bit, because the two use slightly different exponents.
    LabColor white = labFromPaletteColor(255, 255, 255);
    LabColor pairedWhite = labFromRgbStandard(1, 1, 1);
    EXPECT_NEAR(white.L, pairedWhite.L, 1e-4f);
    EXPECT_NEAR(white.a, pairedWhite.a, 1e-4f);
    EXPECT_NEAR(white.b, pairedWhite.b, 1e-4f);
    EXPECT_NEAR(labFromPaletteColor(128, 128, 128).L, 76.2f, 0.05f);
    EXPECT_EQ(bitsOf(labFromPaletteColor(0, 0, 0).L), bitsOf(0.0f));
}

// A digest folds in the outputs in loop order, so one changed bit at one colour fails the test,
// but the failure does not say which colour it was. The worked examples help to narrow it down.
TEST(LabTransformsTest, ForwardTransformsAgreeBitForBitWithTheIndependentReference) {
    const std::vector<float> values = sweepComponents();
    WordDigest cubeRoot, standard, palette;
    for (float r : values)
        for (float g : values)
            for (float b : values) {
                LabColor c = labFromRgbCubeRoot(r, g, b), s = labFromRgbStandard(r, g, b);
                cubeRoot.floats(c.L, c.a, c.b);
                standard.floats(s.L, s.a, s.b);
            }
    // A cube root of 0.33333334 and one of 1/3 differ in the last place
    // somewhere, so the palette transform must use its own exponent.
    int paletteDiffers = 0;
    // The steps 5 and 15 both divide 255, so the 52 × 18 × 18 grid includes black, white and the
    // pure primaries.
    for (int R = 0; R <= 255; R += 5)
        for (int G = 0; G <= 255; G += 15)
            for (int B = 0; B <= 255; B += 15) {
                LabColor lab = labFromPaletteColor(float(R), float(G), float(B));
                palette.floats(lab.L, lab.a, lab.b);
                // A double that holds the single-precision constant: the products below are worked
                // in double and rounded once on their way into the transform. Float products could
                // round differently and would blur the comparison of exponents.
                const double k = 0.003921569f;
                LabColor paired = labFromRgbStandard(float(R * k), float(G * k), float(B * k));
                // Counts colours in which at least one component differs. One is enough below to
                // show that the palette transform is not just the standard one after scaling.
                paletteDiffers += bitsOf(lab.L) != bitsOf(paired.L) ||
                                  bitsOf(lab.a) != bitsOf(paired.a) ||
                                  bitsOf(lab.b) != bitsOf(paired.b);
            }
    EXPECT_EQ(cubeRoot.value, color_reference::forwardCubeRoot);
    EXPECT_EQ(standard.value, color_reference::forwardStandard);
    EXPECT_EQ(palette.value, color_reference::forwardPalette);
    EXPECT_GT(paletteDiffers, 0);
}

// ---------------------------------------------------------------------------
// Inverse transforms

struct InverseCase {
    // Expected components are in thousandths, since the dark colours tested here come out near
    // 0.003 and would be hard to read, or to give a tolerance for, at full scale.
    const char* name;
    float L, a, b;
    int darkLinear;
    float r, g, bb;  // expected, × 10⁻³
    float tolerance;  // × 10⁻³
};

TEST(LabTransformsTest, InverseTransformsGiveTheWorkedExamples) {
    // Black does not come back as zero. With L, a and b at 0 the cube branch gives (16 / 116)³,
    // about 0.00262, for a nearly even grey. The dark rule swaps in coefficients that depend on L,
    // which spreads the channels and makes green negative, and nothing clamps it here.
    const InverseCase cubeRoot[] = {
        {"black, dark rule off", 0, 0, 0, 0, 2.63f, 2.62f, 2.62f, 0.01f},
        {"black, dark rule on", 0, 0, 0, 1, 3.98f, -2.57f, 2.92f, 0.01f},
    };
    for (const InverseCase& c : cubeRoot) {
        RgbColor rgb = rgbFromLabCubeRoot(c.L, c.a, c.b, c.darkLinear);
        EXPECT_NEAR(rgb.r * 1e3f, c.r, c.tolerance) << c.name;
        EXPECT_NEAR(rgb.g * 1e3f, c.g, c.tolerance) << c.name;
        EXPECT_NEAR(rgb.b * 1e3f, c.bb, c.tolerance) << c.name;
    }
    // In the linear row Y is 5 / 903.29 = 0.00554, which is the 5.5 thousandths expected in each
    // channel.
    const InverseCase standard[] = {
        {"(5, 0, 0), linear branch", 5, 0, 0, 0, 5.55f, 5.53f, 5.52f, 0.01f},
        {"(5, 20, 0), cube branch", 5, 20, 0, 0, -2.66f, 10.9f, -0.64f, 0.05f},
    };
    for (const InverseCase& c : standard) {
        for (int darkLinear : {0, 1}) {  // no effect on this pair
            RgbColor rgb = rgbFromLabStandard(c.L, c.a, c.b, darkLinear);
            EXPECT_NEAR(rgb.r * 1e3f, c.r, c.tolerance) << c.name;
            EXPECT_NEAR(rgb.g * 1e3f, c.g, c.tolerance) << c.name;
            EXPECT_NEAR(rgb.b * 1e3f, c.bb, c.tolerance) << c.name;
        }
    }
}

// Uses the floats directly beside each threshold, so a comparison that includes the edge when it
// should not, or a constant one float unit off, is caught.
TEST(LabTransformsTest, DarkThresholdsAreExactAndStrict) {
    // Standard inverse: L > 7.9996 takes the cube branch, so 7.9996 itself is dark.
    const float standardEdge = 7.9996f;
    const float aboveStandardEdge = std::nextafter(standardEdge, 100.0f);
    // The expected values come from the independent reference.
    const RgbColor atEdge = rgbFromLabStandard(standardEdge, 0, 0, 0);
    EXPECT_EQ(bitsOf(atEdge.r), bitsOf(color_reference::standardDarkEdge[0]));
    EXPECT_EQ(bitsOf(atEdge.g), bitsOf(color_reference::standardDarkEdge[1]));
    EXPECT_EQ(bitsOf(atEdge.b), bitsOf(color_reference::standardDarkEdge[2]));
    RgbColor above = rgbFromLabStandard(aboveStandardEdge, 0, 0, 0);
    // The comparison value is the dark branch's own green at this same L. Comparing with atEdge
    // would prove nothing, since green grows with L inside the dark branch too, here by a single
    // float unit.
    EXPECT_NE(bitsOf(above.g), bitsOf(color_reference::greenIfDarkAboveEdge))
        << "just above 7.9996 is not dark";

    // Cube-root inverse: the dark rule needs L < 7.9997, so 7.9997 keeps the
    // fixed coefficients and the float just below it does not.
    const float cubeRootEdge = 7.9997f;
    const float belowCubeRootEdge = std::nextafter(cubeRootEdge, 0.0f);
    // With the rule switched on and off the result must be identical at the edge itself, which
    // shows that 7.9997 lies outside the dark range.
    expectSameRgb(rgbFromLabCubeRoot(cubeRootEdge, 0, 0, 1), rgbFromLabCubeRoot(cubeRootEdge, 0, 0, 0),
                  "cube root at 7.9997", cubeRootEdge, 0, 0);
    RgbColor belowOn = rgbFromLabCubeRoot(belowCubeRootEdge, 0, 0, 1);
    RgbColor belowOff = rgbFromLabCubeRoot(belowCubeRootEdge, 0, 0, 0);
    EXPECT_NE(bitsOf(belowOn.r), bitsOf(belowOff.r)) << "just below 7.9997 is dark";
    // At the threshold the linear coefficients meet the fixed ones to four decimals.
    EXPECT_NEAR(belowOn.r, belowOff.r, 1e-6f);
    EXPECT_NEAR(belowOn.g, belowOff.g, 1e-6f);
    EXPECT_NEAR(belowOn.b, belowOff.b, 1e-6f);
}

TEST(LabTransformsTest, InverseTransformsAgreeBitForBitWithTheIndependentReference) {
    // Covers both dark thresholds with their neighbours, and 100.5, just past white. With the
    // values pushed below there are 40 lightness and 24 chroma values. Zero occurs twice in the
    // chroma list, and the repeat counts in the digest too.
    std::vector<float> lightness = {0.0f, 0.25f, 1.0f, 5.0f, 7.9996f, 7.9997f, 8.0f, 100.0f, 100.5f};
    lightness.push_back(std::nextafter(7.9996f, 100.0f));
    lightness.push_back(std::nextafter(7.9997f, 0.0f));
    for (int i = 1; i < 30; ++i) lightness.push_back(float(i) * 3.37f);
    std::vector<float> chroma = {0.0f, -0.5f, 0.5f, -2.0f, 2.0f, 20.0f, -20.0f};
    for (int i = -8; i <= 8; ++i) chroma.push_back(float(i) * 15.5f);
    WordDigest darkOff, darkOn, standard;
    for (float L : lightness)
        for (float a : chroma)
            for (float b : chroma) {
                RgbColor off = rgbFromLabCubeRoot(L, a, b, 0), on = rgbFromLabCubeRoot(L, a, b, 1);
                darkOff.floats(off.r, off.g, off.b);
                darkOn.floats(on.r, on.g, on.b);
                // One digest is enough for this pair, as the dark switch has no effect on it.
                RgbColor s = rgbFromLabStandard(L, a, b, 1);
                standard.floats(s.r, s.g, s.b);
            }
    EXPECT_EQ(darkOff.value, color_reference::inverseCubeRoot);
    EXPECT_EQ(darkOn.value, color_reference::inverseCubeRootDark);
    EXPECT_EQ(standard.value, color_reference::inverseStandard);
}

TEST(LabTransformsTest, PairsReturnTheirInputOnARoundTrip) {
    const std::vector<float> values = sweepComponents();
    for (float r : values)
        for (float g : values)
            for (float b : values) {
                LabColor standard = labFromRgbStandard(r, g, b);
                // Above L 8 the inverse takes its cube branch, which undoes the cube roots of the
                // forward transform. Darker colours can mix rules: (0, 0, 0.01) gets L from the
                // linear rule but a and b from cube roots, so one inverse branch cannot restore
                // it.
                if (standard.L > 8) {
                    RgbColor back = rgbFromLabStandard(standard.L, standard.a, standard.b, 0);
                    EXPECT_NEAR(back.r, r, 2e-6f) << r << " " << g << " " << b;
                    EXPECT_NEAR(back.g, g, 2e-6f) << r << " " << g << " " << b;
                    EXPECT_NEAR(back.b, b, 2e-6f) << r << " " << g << " " << b;
                }
                // The cube-root pair's rounded matrix; L 0 is a clamp and not invertible.
                LabColor cubeRoot = labFromRgbCubeRoot(r, g, b);
                // Grey 0.002 clamps to L 0 and would come back near 0.0026, an error of 0.0006 and
                // more than the tolerance below. The dark rule stays off, since it would change
                // the coefficients for the remaining dark colours.
                if (cubeRoot.L > 0) {
                    RgbColor back = rgbFromLabCubeRoot(cubeRoot.L, cubeRoot.a, cubeRoot.b, 0);
                    // This tolerance is 250 times that of the standard pair, to leave room for the
                    // rounded matrix.
                    EXPECT_NEAR(back.r, r, 5e-4f) << r << " " << g << " " << b;
                    EXPECT_NEAR(back.g, g, 5e-4f) << r << " " << g << " " << b;
                    EXPECT_NEAR(back.b, b, 5e-4f) << r << " " << g << " " << b;
                }
            }
}

// Forward and inverse must change together, because a mixed pair would not return its input. The
// choice is left in the shared testModel, which holds the cube-root pair when the test ends.
TEST(LabTransformsTest, SelectionPicksThePairByStandardCie) {
    testModel.transforms = selectTransforms(1);
    EXPECT_EQ(testModel.transforms.forward, labFromRgbStandard);
    EXPECT_EQ(testModel.transforms.inverse, rgbFromLabStandard);
    testModel.transforms = selectTransforms(0);
    EXPECT_EQ(testModel.transforms.forward, labFromRgbCubeRoot);
    EXPECT_EQ(testModel.transforms.inverse, rgbFromLabCubeRoot);
}

}  // namespace
