// The palette and index plane are numbered on several threads, band by
// band (a band from about a million pixels on): whatever the number of
// bands, they must be the output's distinct colours in order of first
// appearance, worked out here with a plain map over the output pixels, and
// indices that decode to those pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"

namespace {

using namespace library_testing;

class NumberingTest : public LibraryTest {};

// Rows of stripes whose colours recur further down, so that a band meets
// colours that an earlier band met first, and new ones of its own.
host::Image stripes(int width, int height, int planes) {
    host::Image image(width, height, planes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int shade = (y * 7 / height) * 5 + (x * 5 / width) + (y % 3 == 0 ? 40 : 0);
            uint8_t* pixel = image.at(y, x);
            pixel[0] = uint8_t(shade * 5);
            pixel[1] = uint8_t(255 - shade * 3);
            pixel[2] = uint8_t((shade * 37) & 0xFF);
            if (planes == 4) pixel[3] = uint8_t(y < height / 2 ? 255 : (x & 1) * 128);
        }
    return image;
}

TEST_F(NumberingTest, ThePaletteIsTheOutputsColoursByFirstAppearanceOnAnyNumberOfThreads) {
    struct Case {
        const char* why;
        host::Image image;
        int colors;
        bool rect;
    } cases[] = {
        {"few colours recurring in later bands", stripes(1500, 2100, 3), 256, false},
        {"colour and alpha pairs, counted before the plane is written", stripes(1000, 2100, 4),
         64, false},
        {"a reduced photograph-like image", manyColors(1200, 1800, 3, 11), 200, false},
        {"a rectangle: the plane is written after the count", stripes(1100, 2000, 3), 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        zelvo_settings settings = defaults;
        settings.numberOfColors = int16_t(c.colors);
        const zelvo_rect rect{100, 10, 140, 80};
        std::vector<LibraryRun> runs;
        for (unsigned threads : {1u, 3u, 0u}) {
            zelvo_options options{};
            options.threads = threads;
            if (c.rect) options.rect = &rect;
            runs.push_back(reduceWith(module, settings, c.image, &options));
            ASSERT_EQ(runs.back().status, ZELVO_OK) << runs.back().error.message;
        }
        // The reference: a map from colour to its number, in pixel order.
        const host::Image& output = runs.back().pixels;
        std::map<uint32_t, size_t> numbers;
        std::vector<uint32_t> order;
        std::vector<uint8_t> indices;
        for (size_t at = 0; at < output.pixels.size(); at += size_t(output.planes)) {
            const uint8_t* p = &output.pixels[at];
            const uint32_t color = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                                   (output.planes == 4 ? p[3] : 255u);
            auto found = numbers.emplace(color, order.size());
            if (found.second) order.push_back(color);
            indices.push_back(uint8_t(found.first->second));
        }
        ASSERT_LE(order.size(), 256u);
        for (const LibraryRun& run : runs) {
            EXPECT_TRUE(run.pixels.pixels == output.pixels);
            ASSERT_EQ(run.paletteStatus, ZELVO_OK);
            ASSERT_EQ(run.palette.size(), order.size());
            for (size_t entry = 0; entry < order.size(); ++entry) {
                const zelvo_color& color = run.palette[entry];
                EXPECT_EQ(uint32_t(color.r) << 24 | uint32_t(color.g) << 16 |
                              uint32_t(color.b) << 8 | color.a,
                          order[entry])
                    << "entry " << entry;
            }
            EXPECT_TRUE(run.indices == indices);
        }
    }
}

}  // namespace
