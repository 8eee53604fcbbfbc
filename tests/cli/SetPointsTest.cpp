// What the README and the help say of the set points, on a grey ramp beside
// many colours: the defaults (luma thresholds 16 and 240, set points 8 and
// 247) give every grey within 2.5 levels of a threshold or beyond it that
// threshold's set point, so levels 0 to 18 come out as 8 and 238 to 255 as
// 247; thresholds and set points at 0 and 255 keep black, white and the
// shadows' gradations.
#include <set>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

class SetPointsTest : public CliTest {};

// Row 0 to 7: the 256 grey levels; below them colours enough that the
// palette must be built.
host::Image greyRampWithColours() {
    host::Image image(256, 16, 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* pixel = image.at(y, x);
            if (y < 8) {
                pixel[0] = pixel[1] = pixel[2] = uint8_t(x);
            } else {
                pixel[0] = uint8_t((x * 7) % 256);
                pixel[1] = uint8_t(40 + y);
                pixel[2] = uint8_t(200 - x % 50);
            }
        }
    return image;
}

// What each level of the ramp came out as: the grey g as g, any other
// colour (the palette's colours near the greys need not be grey) as -1 - its
// green.
std::vector<int> rampLevels(const host::Image& output) {
    std::vector<int> levels;
    for (int x = 0; x < 256; ++x) {
        const uint8_t* pixel = output.at(0, x);
        const bool grey = pixel[0] == pixel[1] && pixel[1] == pixel[2];
        levels.push_back(grey ? pixel[1] : -1 - pixel[1]);
    }
    return levels;
}

// The green of a level as rampLevels gives it.
int green(int level) { return level < 0 ? -1 - level : level; }

TEST_F(SetPointsTest, DefaultsTurnTheDeepestShadowsAndBrightestHighlightsIntoTwoGreys) {
    writeRgbPng(path("in.png"), greyRampWithColours());
    ASSERT_EQ(run({"-q", "-n", "256", path("in.png"), path("out.png")}).status, 0);
    const std::vector<int> levels = rampLevels(imageOf(readPng(path("out.png")), 3));
    for (int level = 0; level <= 18; ++level) EXPECT_EQ(levels[size_t(level)], 8) << level;
    EXPECT_NE(levels[19], 8);
    for (int level = 238; level <= 255; ++level) EXPECT_EQ(levels[size_t(level)], 247) << level;
    EXPECT_NE(levels[237], 247);
}

TEST_F(SetPointsTest, ThresholdsAndSetPointsAtTheEndsKeepTheFullRange) {
    writeRgbPng(path("in.png"), greyRampWithColours());
    ASSERT_EQ(run({"-q", "-n", "256", "--luma-lower", "0", "--dark-set-point", "0", "--luma-upper",
                   "255", "--light-set-point", "255", path("in.png"), path("out.png")})
                  .status,
              0);
    const std::vector<int> levels = rampLevels(imageOf(readPng(path("out.png")), 3));
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[255], 255);
    std::set<int> shadows;
    for (int level = 0; level <= 18; ++level) shadows.insert(green(levels[size_t(level)]));
    EXPECT_GE(shadows.size(), 10u) << "levels 0 to 18 keep their gradations";
    for (int level = 1; level < 256; ++level)
        EXPECT_LE(green(levels[size_t(level - 1)]), green(levels[size_t(level)]))
            << "in order at " << level;
}

}  // namespace
