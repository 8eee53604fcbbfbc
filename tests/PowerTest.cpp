// The colour model's own powers against values computed independently to 300
// bits and rounded to double (correctly rounded results), among them
// arguments on which the C library's pow is one unit off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "color/Power.h"

namespace {

std::string hex(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

TEST(PowerTest, CorrectlyRoundedOnTheExponentsOfTheColourModel) {
    constexpr double pairedCubeRoot = 0x1.5555560000000p-2;  // 0.33333334f
    constexpr double oneThird = 0x1.5555555555555p-2;        // 1/3 in double
    struct Case {
        double x, y, expected;
    } cases[] = {
        // glibc's pow is one unit off on these five.
        {0x1.e72244a4f0ac2p-23, oneThird, 0x1.8fafba8ce5ae5p-8},
        {0x1.5fcdda85160e5p-16, pairedCubeRoot, 0x1.c3ccfaac4f474p-6},
        {0x1.83d745ac90266p-2, 0x1.d1745e0000000p-2, 0x1.4950d637d2d0fp-1},  // 1/2.2f
        {0x1.1aabdc9b133b2p-8, 2.2, 0x1.a4176f0a67f31p-18},
        {0x1.267d49f28cb7cp-18, 3.0, 0x1.85b2e7331ae74p-54},
        {0x1.3a92a30553261p-11, pairedCubeRoot, 0x1.5978518b02527p-4},
        {0x1.2231832fcac8ep-7, pairedCubeRoot, 0x1.a7b787b723ed8p-3},  // near the threshold ε
        {0.5, oneThird, 0x1.965fea53d6e3dp-1},
        {0x1.0101p+0, oneThird, 0x1.00558e0fd5e92p+0},  // 256/255, the light grey
        {0.5, 2.2, 0x1.bdb8cdadbe11fp-3},
        {0x1.12e0be826d695p-30, 3.0, 0x1.3ce9a36f23c11p-90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(power(c.x, c.y)), hex(c.expected)) << hex(c.x) << " ^ " << hex(c.y);
}

TEST(PowerTest, ExactAndSpecialArguments) {
    EXPECT_EQ(power(0.25, 0.5), 0.5);
    EXPECT_EQ(power(0.125, 2.0), 0x1p-6);
    EXPECT_EQ(power(0x1.2345p-3, 1.0), 0x1.2345p-3);
    EXPECT_EQ(power(0.0, 0.33333334f), 0.0);
    EXPECT_EQ(power(1.0, 2.2), 1.0);
    EXPECT_EQ(power(0.7, 0.0), 1.0);
    EXPECT_TRUE(std::isnan(power(-0.5, 3.0)));
    EXPECT_TRUE(std::isnan(power(std::nan(""), 2.0)));
    EXPECT_EQ(power(2.0, 1100.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(power(0.5, 1100.0), 0.0);
    // Exponents that are not finite, as C's pow defines them: a gamma ratio
    // with a zero display gamma is infinite (found by fuzzing).
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(power(0.5, infinity), 0.0);
    EXPECT_EQ(power(2.0, infinity), infinity);
    EXPECT_EQ(power(0.5, -infinity), infinity);
    EXPECT_EQ(power(2.0, -infinity), 0.0);
    EXPECT_EQ(power(1.0, infinity), 1.0);
    EXPECT_EQ(power(0.0, infinity), 0.0);
    EXPECT_EQ(power(1.0, std::nan("")), 1.0);
    EXPECT_TRUE(std::isnan(power(0.5, std::nan(""))));
}

TEST(PowerTest, CubeIsRoundedOnce) {
    struct Case {
        double x, expected;
    } cases[] = {
        // x × x × x in double rounds twice and is one unit off on these two.
        {0x1.f1b228ca167ecp-1, 0x1.d6468780f6fddp-1},
        {0x1.2d77318fc5048p-8, 0x1.a20e10554697cp-24},
        {-0x1.41b2f769cf0e0p-2, -0x1.fc01c01401e30p-6},
        {0x1.0000000000001p+0, 0x1.0000000000003p+0},
        {0.0, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(cube(c.x)), hex(c.expected)) << hex(c.x);
}

}  // namespace
