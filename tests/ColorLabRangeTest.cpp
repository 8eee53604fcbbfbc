// The Lab range and the cell formula: the start values 0 and 100 on every
// axis, the independent minimum and maximum tests, the widening of empty
// spans, the multiplication before the division, and values outside the
// range mapping outside the grid unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "TestModel.h"
#include "ColorReference.h"
#include "TestBytes.h"
#include "WordDigest.h"
#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "passes/PixelCells.h"
#include "parameters/FilterParameters.h"

using namespace testing_support;

namespace {

void rangeOf(std::initializer_list<LabColor> values) {
    testModel.labRange = startedLabRange();
    for (const LabColor& v : values) includeInRange(&testModel.labRange, v.L, v.a, v.b);
    finishLabRange(&testModel.labRange);
}

TEST(LabRangeTest, StartsAtMaximumZeroAndMinimumHundredOnEveryAxis) {
    testModel.labRange = {};
    testModel.labRange = startedLabRange();
    EXPECT_EQ(testModel.labRange.Lmax, 0.0f);
    EXPECT_EQ(testModel.labRange.amax, 0.0f);
    EXPECT_EQ(testModel.labRange.bmax, 0.0f);
    EXPECT_EQ(testModel.labRange.Lmin, 100.0f);
    EXPECT_EQ(testModel.labRange.amin, 100.0f);
    EXPECT_EQ(testModel.labRange.bmin, 100.0f);
    // Nothing taken in: spans of −100, which no run uses.
    finishLabRange(&testModel.labRange);
    EXPECT_EQ(testModel.labRange.Lspan, -100.0f);
    EXPECT_EQ(testModel.labRange.aspan, -100.0f);
    EXPECT_EQ(testModel.labRange.bspan, -100.0f);
}

TEST(LabRangeTest, CellsOfL30To50MultiplyBeforeDividingAndTruncate) {
    rangeOf({{30, 1, 1}, {40, 1, 1}, {50, 1, 1}});
    EXPECT_EQ(testModel.labRange.Lmax, 50.0f);
    EXPECT_EQ(testModel.labRange.Lmin, 30.0f);
    EXPECT_EQ(testModel.labRange.Lspan, 20.0f);
    struct Case {
        float L;
        int Lq;
    } cases[] = {{30, 0}, {40, 63}, {50, 127}, {49.99f, 126}, {30.16f, 1}};
    for (const Case& c : cases) EXPECT_EQ(cellOf(testModel.labRange, c.L, 1, 1).Lq, c.Lq) << c.L;
}

TEST(LabRangeTest, OneColorWidensEmptySpansAndMapsToTheFirstCell) {
    // L and a: max × 1.00001f; b: the start maximum 0 stays, span 3.
    rangeOf({{50, 5, -3}});
    EXPECT_EQ(bitsOf(testModel.labRange.Lmax), bitsOf(float(50.0 * double(1.00001f))));
    EXPECT_EQ(testModel.labRange.Lmin, 50.0f);
    EXPECT_EQ(bitsOf(testModel.labRange.Lspan), bitsOf(float(double(testModel.labRange.Lmax) - 50.0)));
    EXPECT_NEAR(testModel.labRange.Lspan, 50 * 0.00001f, 1e-5f);
    EXPECT_EQ(bitsOf(testModel.labRange.amax), bitsOf(float(5.0 * double(1.00001f))));
    EXPECT_EQ(testModel.labRange.amin, 5.0f);
    EXPECT_GT(testModel.labRange.aspan, 0.0f);
    EXPECT_EQ(testModel.labRange.bmax, 0.0f);
    EXPECT_EQ(testModel.labRange.bmin, -3.0f);
    EXPECT_EQ(testModel.labRange.bspan, 3.0f);
    CellCoordinates cell = cellOf(testModel.labRange, 50, 5, -3);
    EXPECT_EQ(cell.Lq, 0);
    EXPECT_EQ(cell.aq, 0);
    EXPECT_EQ(cell.bq, 0);
}

TEST(LabRangeTest, FirstValueRaisesTheMaximumAndLowersTheMinimum) {
    // With independent tests a single L of 30 is both bounds; an a of 120
    // raises the maximum and leaves the start minimum 100 in place.
    rangeOf({{30, 120, -20}});
    EXPECT_EQ(testModel.labRange.Lmax, float(30.0 * double(1.00001f)));
    EXPECT_EQ(testModel.labRange.Lmin, 30.0f);
    EXPECT_EQ(testModel.labRange.amax, 120.0f);
    EXPECT_EQ(testModel.labRange.amin, 100.0f);
    EXPECT_EQ(testModel.labRange.aspan, 20.0f);
    EXPECT_EQ(testModel.labRange.bmax, 0.0f);
    EXPECT_EQ(testModel.labRange.bmin, -20.0f);
}

TEST(LabRangeTest, AllZeroAxisWidensByTheSinglePrecisionStep) {
    rangeOf({{0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(bitsOf(testModel.labRange.Lmax), bitsOf(0.00001f));
    EXPECT_EQ(bitsOf(testModel.labRange.Lspan), bitsOf(0.00001f));
    EXPECT_EQ(bitsOf(testModel.labRange.aspan), bitsOf(0.00001f));
    EXPECT_EQ(bitsOf(testModel.labRange.bspan), bitsOf(0.00001f));
    CellCoordinates cell = cellOf(testModel.labRange, 0, 0, 0);
    EXPECT_EQ(cell.Lq, 0);
    EXPECT_EQ(cell.aq, 0);
    EXPECT_EQ(cell.bq, 0);
}

TEST(LabRangeTest, AxisBelowZeroKeepsTheStartMaximum) {
    rangeOf({{50, -40, 1}, {50, -10, 1}, {50, -25, 1}});
    EXPECT_EQ(testModel.labRange.amax, 0.0f);
    EXPECT_EQ(testModel.labRange.amin, -40.0f);
    EXPECT_EQ(testModel.labRange.aspan, 40.0f);
    struct Case {
        float a;
        int aq;
    } cases[] = {{-40, 0}, {-10, 23}, {-25, 11}, {0, 31}};
    for (const Case& c : cases) EXPECT_EQ(cellOf(testModel.labRange, 50, c.a, 1).aq, c.aq) << c.a;
}

TEST(LabRangeTest, AxisAboveHundredKeepsTheStartMinimum) {
    // An image of white only: conditioned to grey 256, L just above 100.
    FilterParameters parameters = defaultParameters();
    testModel.settings = deriveWorkingSettings(&parameters);
    for (int standardCie : {0, 1}) {
        testModel.transforms = selectTransforms(standardCie);
        LabColor lab = conditionPixel(testModel, 255, 255, 255).lab;
        ASSERT_GT(lab.L, 100.0f);
        rangeOf({lab, lab});
        EXPECT_EQ(testModel.labRange.Lmax, lab.L);
        EXPECT_EQ(testModel.labRange.Lmin, 100.0f);
        EXPECT_EQ(bitsOf(testModel.labRange.Lspan), bitsOf(float(double(lab.L) - 100.0)));
        EXPECT_EQ(cellOf(testModel.labRange, lab.L, lab.a, lab.b).Lq, 127);
    }
    testModel.transforms = selectTransforms(0);
}

TEST(LabRangeTest, ValuesOutsideTheRangeGiveCoordinatesOutsideTheGrid) {
    rangeOf({{30, -10, -10}, {50, 10, 10}});
    ASSERT_EQ(testModel.labRange.Lspan, 20.0f);
    ASSERT_EQ(testModel.labRange.aspan, 20.0f);
    struct Case {
        float L, a, b;
        int Lq, aq, bq;
        bool inside;
    } cases[] = {
        {70, 30, 30, 254, 62, 62, false},          // one span above the maximum
        {29, -11, -11, -6, -1, -1, false},         // below: (−1 × 127 / 20) truncated
        {29.99f, -10.01f, -10.5f, 0, 0, 0, true},  // toward zero, not floored
        {10, -30, -30, -127, -31, -31, false},
    };
    for (const Case& c : cases) {
        CellCoordinates cell = cellOf(testModel.labRange, c.L, c.a, c.b);
        EXPECT_EQ(cell.Lq, c.Lq) << c.L;
        EXPECT_EQ(cell.aq, c.aq) << c.a;
        EXPECT_EQ(cell.bq, c.bq) << c.b;
        EXPECT_EQ(insideCellTable(cell), c.inside) << c.L;
    }
    // Values no integer holds, and non-finite ones, come out outside the grid.
    for (float v : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
        CellCoordinates cell = cellOf(testModel.labRange, v, v, v);
        EXPECT_FALSE(insideCellTable(cell)) << v;
    }
}

TEST(LabRangeTest, CellFormulaAgreesBitForBitWithTheReferenceAcrossARange) {
    // A range whose bounds and span are not round numbers; the reference
    // (tests/reference/color_reference.py) sweeps the same 20001 points.
    rangeOf({{3.3f, -87.1f, -21.9f}, {97.7f, 99.3f, 61.3f}});
    const LabRange r = testModel.labRange;
    WordDigest digest;
    for (int i = 0; i <= 20000; ++i) {
        float t = float(i) / 20000.0f;
        float L = float(double(r.Lmin) + t * double(r.Lmax - r.Lmin));
        float a = float(double(r.amin) + t * double(r.amax - r.amin));
        float b = float(double(r.bmin) + t * double(r.bmax - r.bmin));
        CellCoordinates cell = cellOf(testModel.labRange, L, a, b);
        digest.word(uint32_t(cell.Lq));
        digest.word(uint32_t(cell.aq));
        digest.word(uint32_t(cell.bq));
        ASSERT_TRUE(insideCellTable(cell));
    }
    EXPECT_EQ(digest.value, color_reference::cells);
    EXPECT_EQ(cellOf(testModel.labRange, r.Lmax, r.amax, r.bmax).Lq, 127);
    EXPECT_EQ(cellOf(testModel.labRange, r.Lmax, r.amax, r.bmax).aq, 31);
}

TEST(LabRangeTest, CellOfImagePixelConditionsThenGivesTheCell) {
    FilterParameters parameters = defaultParameters();
    testModel.settings = deriveWorkingSettings(&parameters);
    testModel.transforms = selectTransforms(0);
    const float pixels[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {90, 160, 30}};
    testModel.labRange = startedLabRange();
    for (const auto& p : pixels) {
        LabColor lab = conditionPixel(testModel, p[0], p[1], p[2]).lab;
        includeInRange(&testModel.labRange, lab.L, lab.a, lab.b);
    }
    finishLabRange(&testModel.labRange);
    for (const auto& p : pixels) {
        CellCoordinates cell =
            cellOfImagePixel(testModel, nullptr, uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]));
        LabColor lab = conditionPixel(testModel, p[0], p[1], p[2]).lab;
        CellCoordinates expected = cellOf(testModel.labRange, lab.L, lab.a, lab.b);
        EXPECT_TRUE(insideCellTable(expected));
        EXPECT_EQ(cell.Lq, expected.Lq);
        EXPECT_EQ(cell.aq, expected.aq);
        EXPECT_EQ(cell.bq, expected.bq);
    }
}

}  // namespace

// The output pass's quick cell formula against cellOf: on every cell boundary
// of each axis and a few units in the last place either side (where a
// quotient through the reciprocal can truncate to the other cell), on values
// far outside, non-finite ones, and at random, over ranges of real pictures
// and of degenerate ones.
TEST(LabRangeTest, CellFinderGivesTheCellsOfCellOf) {
    const std::initializer_list<LabColor> ranges[] = {
        {{30, -10, -10}, {50, 10, 10}},
        {{3.7f, -61.3f, -87.1f}, {97.2f, 83.9f, 41.7f}},
        {{0.013f, -0.7f, 0.3f}, {100.4f, 0.2f, 0.31f}},
        {{50, 5, -3}},                // widened spans
        {{0, 0, 0}},                  // spans of 0.00001
        {{-1e-30f, 1e-38f, 7e-45f}},  // tiny and subnormal values
    };
    uint32_t seed = 12345;
    auto random = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    int disagreeingQuotients = 0;
    for (const auto& values : ranges) {
        rangeOf(values);
        const CellFinder finder(testModel.labRange);
        const float mins[3] = {testModel.labRange.Lmin, testModel.labRange.amin, testModel.labRange.bmin};
        const float spans[3] = {testModel.labRange.Lspan, testModel.labRange.aspan, testModel.labRange.bspan};
        const int steps[3] = {cellsL - 1, cellsA - 1, cellsB - 1};
        std::vector<float> tried[3];
        for (int axis = 0; axis < 3; ++axis) {
            for (int n = -3 * steps[axis]; n <= 4 * steps[axis]; ++n) {
                float up = float(double(mins[axis]) + double(n) * double(spans[axis]) / steps[axis]);
                float down = up;
                tried[axis].push_back(up);
                for (int u = 0; u < 4; ++u) {
                    up = std::nextafter(up, INFINITY);
                    down = std::nextafter(down, -INFINITY);
                    tried[axis].push_back(up);
                    tried[axis].push_back(down);
                }
            }
            for (int k = 0; k < 20000; ++k)
                tried[axis].push_back(float(mins[axis] + (3 * random() - 1) * spans[axis]));
            for (float v : {0.0f, -0.0f, 1e30f, -1e30f, 3e38f, INFINITY, -INFINITY, NAN, 1e-45f})
                tried[axis].push_back(v);
        }
        for (int axis = 0; axis < 3; ++axis) {
            for (float v : tried[axis]) {
                float coordinates[3] = {mins[0], mins[1], mins[2]};
                coordinates[axis] = v;
                const float L = coordinates[0], a = coordinates[1], b = coordinates[2];
                const CellCoordinates expected = cellOf(testModel.labRange, L, a, b), found = finder(L, a, b);
                ASSERT_EQ(found.Lq, expected.Lq) << v;
                ASSERT_EQ(found.aq, expected.aq) << v;
                ASSERT_EQ(found.bq, expected.bq) << v;
                // Count the values where the quick quotient alone would truncate differently.
                const double quick = (double(v) - mins[axis]) * (double(steps[axis]) / double(spans[axis]));
                const double exact = (double(v) - mins[axis]) * steps[axis] / double(spans[axis]);
                if (std::fabs(quick) < 1e6 && std::fabs(exact) < 1e6 && int(quick) != int(exact))
                    ++disagreeingQuotients;
            }
        }
    }
    // The boundary values reach the cases the exact division is there for.
    EXPECT_GT(disagreeingQuotients, 0);
}
