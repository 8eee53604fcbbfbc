// Pixel conditioning: the worked examples with the default thresholds, the
// whole-level sums, a bit-for-bit comparison with the steps written out once
// more over many colours and settings, and the extreme settings of foreign
// parameter blocks (negative components, a zero divisor, non-positive gamma).
// The transform is replaced by a recorder where the test is about what
// reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "TestModel.h"
#include "ColorReference.h"
#include "TestBytes.h"
#include "WordDigest.h"
#include "color/Conditioning.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "parameters/FilterParameters.h"

using namespace testing_support;

namespace {

constexpr double levelScale = 0.003921569f;

RgbColor handedOver;
int transformCalls = 0;
LabColor recordInput(float r, float g, float b) {
    handedOver = {r, g, b};
    ++transformCalls;
    return {r, g, b};
}

struct Levels {
    uint64_t R, G, B;
};

class ConditioningTest : public ::testing::Test {
protected:
    void SetUp() override { use(defaultParameters()); }
    void TearDown() override { testModel.transforms = selectTransforms(0); }

    void use(const FilterParameters& parameters) {
        testModel.settings = deriveWorkingSettings(&parameters);
        testModel.transforms.forward = recordInput;
    }
    // The whole levels of one conditioned pixel, as pass 1 sums them.
    Levels levelsOf(float R, float G, float B) {
        const ConditionedLevels levels = conditionPixel(testModel, R, G, B).levels;
        return {uint64_t(levels.R), uint64_t(levels.G), uint64_t(levels.B)};
    }
};

struct LevelCase {
    const char* name;
    float R, G, B;
    uint64_t Ri, Gi, Bi;
};

TEST_F(ConditioningTest, DefaultThresholdsGiveTheWorkedExamples) {
    const LevelCase cases[] = {
        {"black forced to grey 14", 0, 0, 0, 14, 14, 14},
        {"white forced to grey 256", 255, 255, 255, 256, 256, 256},
        {"grey 18 within 2.5 of 16", 18, 18, 18, 14, 14, 14},
        {"grey 19 kept", 19, 19, 19, 19, 19, 19},
        {"grey 237 kept", 237, 237, 237, 237, 237, 237},
        {"grey 238 within 2.5 of 240", 238, 238, 238, 256, 256, 256},
        {"grey 128 kept", 128, 128, 128, 128, 128, 128},
        {"pure red, Cr clamped", 255, 0, 0, 233, 10, 0},
        {"pure blue, Cb clamped", 0, 0, 255, 0, 5, 228},
    };
    for (const LevelCase& c : cases) {
        Levels levels = levelsOf(c.R, c.G, c.B);
        EXPECT_EQ(levels.R, c.Ri) << c.name;
        EXPECT_EQ(levels.G, c.Gi) << c.name;
        EXPECT_EQ(levels.B, c.Bi) << c.name;
        // The transform receives each whole level × the float 1/255, rounded once.
        EXPECT_EQ(bitsOf(handedOver.r), bitsOf(float(double(c.Ri) * levelScale))) << c.name;
        EXPECT_EQ(bitsOf(handedOver.g), bitsOf(float(double(c.Gi) * levelScale))) << c.name;
        EXPECT_EQ(bitsOf(handedOver.b), bitsOf(float(double(c.Bi) * levelScale))) << c.name;
    }
    // 256 × k is slightly above 1.
    levelsOf(255, 255, 255);
    EXPECT_GT(handedOver.r, 1.0f);
}

TEST_F(ConditioningTest, LevelsDependOnThePixelAloneNotOnEarlierPixels) {
    EXPECT_EQ(levelsOf(0, 0, 0).R, 14u);
    levelsOf(255, 255, 255);
    levelsOf(255, 0, 0);
    const Levels again = levelsOf(0, 0, 0);
    EXPECT_EQ(again.R, 14u);
    EXPECT_EQ(again.G, 14u);
    EXPECT_EQ(again.B, 14u);
}

TEST_F(ConditioningTest, ResultIsTheForwardTransformOfTheConditionedTriple) {
    for (int standardCie : {0, 1}) {
        testModel.transforms = selectTransforms(standardCie);
        ForwardTransform forward = testModel.transforms.forward;
        for (float level : {0.0f, 77.0f, 128.0f, 255.0f}) {
            LabColor lab = conditionPixel(testModel, level, 255.0f - level, 40.0f).lab;
            testModel.transforms.forward = recordInput;
            conditionPixel(testModel, level, 255.0f - level, 40.0f);
            LabColor expected = forward(handedOver.r, handedOver.g, handedOver.b);
            testModel.transforms.forward = forward;
            EXPECT_EQ(bitsOf(lab.L), bitsOf(expected.L)) << standardCie << " " << level;
            EXPECT_EQ(bitsOf(lab.a), bitsOf(expected.a)) << standardCie << " " << level;
            EXPECT_EQ(bitsOf(lab.b), bitsOf(expected.b)) << standardCie << " " << level;
        }
    }
}

TEST_F(ConditioningTest, GammaOfExactlyOneSkipsThePowerAndZeroStaysZero) {
    // A gamma a hair from 1 raises every level, and 0 stays 0 either way.
    struct Case {
        float gammaRatio;
        bool powered;
    } cases[] = {{1.0f, false}, {std::nextafter(1.0f, 2.0f), true}, {2.2f, true}};
    for (const Case& c : cases) {
        testModel.settings.gammaRatio = c.gammaRatio;
        levelsOf(128, 128, 128);
        float plain = float(128 * levelScale);
        float powered = float(std::pow(128 * levelScale, double(c.gammaRatio)));
        EXPECT_EQ(bitsOf(handedOver.r), bitsOf(c.powered ? powered : plain)) << c.gammaRatio;
        levelsOf(0, 0, 255);
        EXPECT_EQ(bitsOf(handedOver.r), bitsOf(0.0f)) << c.gammaRatio;
    }
}

// ---------------------------------------------------------------------------
// Sweeps against the independent reference (tests/reference/color_reference.py,
// the steps written in Python): digests of the whole levels and the linearised
// triple handed to the transform, per settings case. The reference holds the
// same table of cases, in this order.

struct SettingsCase {
    const char* name;
    int16_t gamma100, emphasis100, lumaLower, lumaUpper, blueLower, blueUpper, redLower,
        redUpper, redWeight10, blueWeight10;
};

const SettingsCase settingsCases[] = {
    {"defaults", 100, 0, 16, 240, 16, 240, 16, 240, 0, 0},
    {"weights 3 and 7 tenths", 100, 0, 16, 240, 16, 240, 16, 240, 3, 7},
    {"negative red weight", 100, 0, 16, 240, 16, 240, 16, 240, -10, 0},
    {"widest thresholds", 100, 0, 0, 255, 0, 255, 0, 255, 30, 40},
    {"narrowest thresholds", 100, 0, 64, 192, 32, 224, 32, 224, -10, 40},
    {"gamma 2.2, light emphasis", 220, 37, 16, 240, 16, 240, 16, 240, 0, 0},
    {"gamma 0.75, dark emphasis", 75, -100, 10, 250, 5, 250, 20, 230, 13, 1},
    {"gamma 3, full light", 300, 100, 16, 240, 16, 240, 16, 240, 0, 0},
    {"negative components", 100, 0, 16, 192, 0, 255, 0, 255, -10, 0},
    {"zero divisor", 100, 0, 16, 240, 16, 240, 16, 240, -50, 0},
    // Crossed bounds: the lower clamps come first, so the upper one wins.
    {"crossed difference thresholds", 100, 0, 16, 240, 200, 50, 180, 60, 0, 0},
};

FilterParameters parametersFor(const SettingsCase& c) {
    FilterParameters p = defaultParameters();
    p.inputGamma100 = c.gamma100;
    p.emphasis100 = c.emphasis100;
    p.lumaLower = c.lumaLower;
    p.lumaUpper = c.lumaUpper;
    p.blueLower = c.blueLower;
    p.blueUpper = c.blueUpper;
    p.redLower = c.redLower;
    p.redUpper = c.redUpper;
    p.redWeight10 = c.redWeight10;
    p.blueWeight10 = c.blueWeight10;
    return p;
}

TEST_F(ConditioningTest, AgreesBitForBitWithTheIndependentReferenceOverManyColorsAndSettings) {
    std::vector<float> levels;
    for (int level = 0; level <= 255; level += 15) levels.push_back(float(level));
    for (float level : {1.0f, 2.0f, 13.0f, 17.0f, 18.0f, 19.0f, 237.0f, 238.0f, 239.0f, 254.0f})
        levels.push_back(level);
    static_assert(std::size(settingsCases) == std::size(color_reference::conditioning),
                  "one digest per settings case");
    for (size_t i = 0; i < std::size(settingsCases); ++i) {
        use(parametersFor(settingsCases[i]));
        WordDigest digest;
        for (float R : levels)
            for (float G : levels)
                for (float B : levels) {
                    Levels got = levelsOf(R, G, B);
                    digest.word(uint32_t(got.R));
                    digest.word(uint32_t(got.G));
                    digest.word(uint32_t(got.B));
                    digest.floats(handedOver.r, handedOver.g, handedOver.b);
                }
        EXPECT_EQ(digest.value, color_reference::conditioning[i]) << settingsCases[i].name;
    }
}

TEST_F(ConditioningTest, PixelsWhereTheWidthOfAnIntermediateMovesALevel) {
    // Found by searching all 2^24 colours and all 16-bit thresholds: each
    // moves by one level when the named value is held wider or narrower
    // than a float. Greys of 18.5 and 237.5 sit exactly 2.5 from a luma
    // threshold, which forces them. The forced grey of a foreign threshold
    // can lie just below a whole level in double and round up to it as a
    // float: R′ keeps the double, G′ and B′ the float.
    struct Case {
        const char* why;
        int16_t redWeight10, lumaLower, lumaUpper;
        float R, G, B;
        uint64_t Ri, Gi, Bi;
    } cases[] = {
        {"Cb held as a float", 0, 16, 240, 14, 65, 128, 14, 65, 127},
        {"Cb held as a float", 0, 16, 240, 27, 129, 255, 27, 129, 254},
        {"Cr kept in double", 0, 16, 240, 1, 81, 180, 1, 81, 179},
        {"Cr kept in double", 0, 16, 240, 2, 82, 181, 2, 82, 180},
        {"G' held as a float", 0, 16, 240, 0, 38, 85, 0, 38, 84},
        {"G' held as a float", 0, 16, 240, 0, 76, 170, 0, 76, 169},
        {"D held as a float", 1, 16, 240, 18.5f, 18.5f, 18.5f, 18, 18, 18},
        {"D held as a float", 4, 16, 240, 237.5f, 237.5f, 237.5f, 237, 237, 237},
        {"W - 2.5 equal to lumaLow forces", 0, 16, 240, 18.5f, 18.5f, 18.5f, 14, 14, 14},
        {"W + 2.5 equal to lumaHigh forces", 0, 16, 240, 237.5f, 237.5f, 237.5f, 256, 256, 256},
        {"dark grey: R' double, G' B' float", 0, 1563, 32767, 0, 0, 0, 1464, 1465, 1465},
        {"light grey: R' double, G' B' float", 0, 16, 4978, 6000, 6000, 6000, 5310, 5311, 5311},
    };
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.redWeight10 = c.redWeight10;
        parameters.lumaLower = c.lumaLower;
        parameters.lumaUpper = c.lumaUpper;
        use(parameters);
        Levels levels = levelsOf(c.R, c.G, c.B);
        EXPECT_EQ(levels.R, c.Ri) << c.why << ": " << c.R << " " << c.G << " " << c.B;
        EXPECT_EQ(levels.G, c.Gi) << c.why << ": " << c.R << " " << c.G << " " << c.B;
        EXPECT_EQ(levels.B, c.Bi) << c.why << ": " << c.R << " " << c.G << " " << c.B;
    }
}

TEST_F(ConditioningTest, EveryGreyLevelMatchesTheReferenceWithDefaults) {
    WordDigest digest;
    for (int level = 0; level <= 255; ++level) {
        Levels got = levelsOf(float(level), float(level), float(level));
        digest.word(uint32_t(got.R));
        digest.word(uint32_t(got.G));
        digest.word(uint32_t(got.B));
    }
    EXPECT_EQ(digest.value, color_reference::greyLevels);
}

// ---------------------------------------------------------------------------
// Extreme settings

TEST_F(ConditioningTest, NegativeComponentIsHeldAtZeroBeforeSummingAndLinearising) {
    // lumaUpper 192 pulls the luma of yellow down while the widest blue
    // thresholds keep its large negative Cb, so B′ = 192 − 225.8 < 0; the
    // negative red weighting keeps W far enough below 192 that no light
    // forcing hides it. All inside the dialog's ranges.
    FilterParameters parameters = defaultParameters();
    parameters.lumaUpper = 192;
    parameters.blueLower = 0;
    parameters.blueUpper = 255;
    parameters.redWeight10 = -10;
    use(parameters);
    // By hand: the luma of (255, 255, 0) is 225.93, clamped to Y = 192;
    // Cb = (0 - 225.93) × 0.564 = -127.42 stays inside the widest blue
    // thresholds (-127.5), so B′ = 192 + 1.772 × -127.42 = -33.8.

    Levels levels = levelsOf(255, 255, 0);
    EXPECT_EQ(levels.B, 0u);  // not −33, and no wrap-around of the sum
    EXPECT_GT(levels.R, 200u);
    EXPECT_GT(levels.G, 200u);
    EXPECT_EQ(bitsOf(handedOver.b), bitsOf(0.0f));

    // Through the real transforms, with and without a gamma: finite, and the
    // transform of the clamped triple.
    for (int16_t gamma100 : {100, 220}) {
        parameters.inputGamma100 = gamma100;
        for (int standardCie : {0, 1}) {
            testModel.settings = deriveWorkingSettings(&parameters);
            testModel.transforms.forward = recordInput;
            conditionPixel(testModel, 255, 255, 0);
            const RgbColor conditioned = handedOver;
            testModel.transforms = selectTransforms(standardCie);
            LabColor lab = conditionPixel(testModel, 255, 255, 0).lab;
            EXPECT_TRUE(std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b))
                << gamma100 << " " << standardCie;
            EXPECT_EQ(bitsOf(conditioned.b), bitsOf(0.0f));
            LabColor direct = testModel.transforms.forward(conditioned.r, conditioned.g, conditioned.b);
            EXPECT_EQ(bitsOf(lab.L), bitsOf(direct.L));
            EXPECT_EQ(bitsOf(lab.a), bitsOf(direct.a));
            EXPECT_EQ(bitsOf(lab.b), bitsOf(direct.b));
        }
    }
}

TEST_F(ConditioningTest, WeightsSummingToMinusOneFallBackToThePlainLuma) {
    // Tenths whose float weights sum to exactly −1, so that D is 0 (of the
    // pairs summing to −50 tenths, only some round to it).
    struct Pair {
        int16_t red10, blue10;
    } pairs[] = {{-50, 0}, {0, -50}, {-25, -25}, {-80, 30}, {-62, 12}};
    // With W := Y the greys force as with weights 0; a 0/0 would force none.
    const LevelCase greys[] = {
        {"grey 10 forced dark", 10, 10, 10, 14, 14, 14},
        {"grey 128 kept", 128, 128, 128, 128, 128, 128},
        {"grey 238 forced light", 238, 238, 238, 256, 256, 256},
        {"pure red", 255, 0, 0, 233, 10, 0},
    };
    for (const Pair& pair : pairs) {
        FilterParameters parameters = defaultParameters();
        parameters.redWeight10 = pair.red10;
        parameters.blueWeight10 = pair.blue10;
        use(parameters);
        ASSERT_EQ(float(double(testModel.settings.redWeight) + testModel.settings.blueWeight + 1.0), 0.0f)
            << pair.red10 << " " << pair.blue10;
        for (const LevelCase& c : greys) {
            Levels levels = levelsOf(c.R, c.G, c.B);
            EXPECT_EQ(levels.R, c.Ri) << c.name << " with " << pair.red10 << ", " << pair.blue10;
            EXPECT_EQ(levels.G, c.Gi) << c.name << " with " << pair.red10 << ", " << pair.blue10;
            EXPECT_EQ(levels.B, c.Bi) << c.name << " with " << pair.red10 << ", " << pair.blue10;
        }
    }
}

TEST_F(ConditioningTest, DivisorsAFewUnitsFromZeroGiveFiniteLab) {
    // −60 and 10 tenths sum to −50 but their floats leave D at −4.5e-8.
    struct Pair {
        int16_t red10, blue10;
    } pairs[] = {{-60, 10}, {-10, -40}, {-49, -1}, {-51, 1}};
    const float pixels[][3] = {{0, 0, 0}, {10, 10, 10}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                               {128, 128, 128}, {255, 255, 255}};
    for (const Pair& pair : pairs) {
        FilterParameters parameters = defaultParameters();
        parameters.redWeight10 = pair.red10;
        parameters.blueWeight10 = pair.blue10;
        for (int standardCie : {0, 1}) {
            testModel.settings = deriveWorkingSettings(&parameters);
            testModel.transforms = selectTransforms(standardCie);
            ASSERT_NE(float(double(testModel.settings.redWeight) + testModel.settings.blueWeight + 1.0),
                      0.0f);
            for (const auto& p : pixels) {
                LabColor lab = conditionPixel(testModel, p[0], p[1], p[2]).lab;
                EXPECT_TRUE(std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b))
                    << pair.red10 << " " << pair.blue10;
            }
        }
    }
}

TEST_F(ConditioningTest, NonPositiveOrHugeGammaGivesFiniteLab) {
    // Gamma 0 makes every component 1; a negative gamma sends a level of 0
    // to infinity and a huge one sends levels above 255 to infinity; the
    // components that are not finite come out as 0.
    struct Case {
        int16_t gamma100, emphasis100;
    } cases[] = {{0, 0}, {100, -200}, {-100, 0}, {-32768, 0}, {32767, 32767}, {1, -32768}};
    const float pixels[][3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}};
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.inputGamma100 = c.gamma100;
        parameters.emphasis100 = c.emphasis100;
        for (int standardCie : {0, 1}) {
            testModel.settings = deriveWorkingSettings(&parameters);
            testModel.transforms = selectTransforms(standardCie);
            for (const auto& pixel : pixels) {
                LabColor lab = conditionPixel(testModel, pixel[0], pixel[1], pixel[2]).lab;
                EXPECT_TRUE(std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b))
                    << c.gamma100 << " " << c.emphasis100 << " " << pixel[0] << " " << pixel[1]
                    << " " << pixel[2] << " gives " << lab.L << " " << lab.a << " " << lab.b;
            }
        }
    }
    // Gamma 0: every component is 1, so every pixel has the Lab of white.
    FilterParameters parameters = defaultParameters();
    parameters.inputGamma100 = 0;
    testModel.settings = deriveWorkingSettings(&parameters);
    testModel.transforms = selectTransforms(0);
    LabColor white = labFromRgbCubeRoot(1, 1, 1);
    LabColor lab = conditionPixel(testModel, 0, 0, 0).lab;
    EXPECT_EQ(bitsOf(lab.L), bitsOf(white.L));
    EXPECT_EQ(bitsOf(lab.a), bitsOf(white.a));
    EXPECT_EQ(bitsOf(lab.b), bitsOf(white.b));
    // Gamma −1 on pure red: the blue level 0 becomes infinite, and only the
    // non-finite components are replaced.
    parameters.inputGamma100 = -100;
    testModel.settings = deriveWorkingSettings(&parameters);
    lab = conditionPixel(testModel, 255, 0, 0).lab;
    EXPECT_EQ(bitsOf(lab.L), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(lab.a), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(lab.b), bitsOf(0.0f));
}

TEST_F(ConditioningTest, ForeignThresholdsAndNonFiniteInputsStayFinite) {
    // Thresholds at the ends of the 16-bit fields, crossed bounds, and input
    // levels that no byte holds: whole levels stay inside int, Lab finite.
    struct Case {
        int16_t lumaLower, lumaUpper, blueLower, blueUpper, redLower, redUpper;
    } cases[] = {
        {-32768, 32767, -32768, 32767, -32768, 32767},
        {32767, -32768, 32767, -32768, 32767, -32768},
        {200, 50, 200, 50, 200, 50},
        {-32768, -32768, 32767, 32767, -32768, 32767},
    };
    const float inputs[][3] = {{0, 0, 0},          {255, 0, 255},        {1e30f, -1e30f, 0},
                               {INFINITY, 0, 0},   {NAN, 128, 128},      {-INFINITY, INFINITY, NAN},
                               {70000, 70000, 0}};
    for (const Case& c : cases) {
        FilterParameters parameters = defaultParameters();
        parameters.lumaLower = c.lumaLower;
        parameters.lumaUpper = c.lumaUpper;
        parameters.blueLower = c.blueLower;
        parameters.blueUpper = c.blueUpper;
        parameters.redLower = c.redLower;
        parameters.redUpper = c.redUpper;
        for (int16_t gamma100 : {100, 220}) {
            parameters.inputGamma100 = gamma100;
            testModel.settings = deriveWorkingSettings(&parameters);
            testModel.transforms = selectTransforms(gamma100 == 100 ? 0 : 1);
            for (const auto& in : inputs) {
                LabColor lab = conditionPixel(testModel, in[0], in[1], in[2]).lab;
                EXPECT_TRUE(std::isfinite(lab.L) && std::isfinite(lab.a) && std::isfinite(lab.b))
                    << c.lumaLower << " " << c.lumaUpper << " " << in[0] << " " << in[1];
            }
        }
    }
}

}  // namespace
