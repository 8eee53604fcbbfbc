// The PPM writer (cli/Ppm.h): the header, then each pixel's R, G, B in
// order, a fourth plane left out, from rows of any stride.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Ppm.h"

namespace {

TEST(EncodePpmTest, EachPixelsRgbFollowsTheHeaderWhateverThePlanesAndStride) {
    for (int planes : {3, 4}) {
        for (size_t padding : {size_t(0), size_t(5)}) {
            const int width = 7, height = 3;
            const size_t stride = size_t(width) * planes + padding;
            std::vector<uint8_t> rows(stride * height, 0xEE);  // padding stays out
            std::vector<uint8_t> expected;
            const std::string header = "P6\n7 3\n255\n";
            expected.assign(header.begin(), header.end());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int plane = 0; plane < planes; ++plane) {
                        const uint8_t value = uint8_t(y * 60 + x * 8 + plane);
                        rows[size_t(y) * stride + size_t(x) * planes + size_t(plane)] = value;
                        if (plane < 3) expected.push_back(value);
                    }
            EXPECT_EQ(cli::encodePpm(rows.data(), width, height, planes, stride), expected)
                << planes << " planes, " << padding << " bytes of padding";
            if (padding == 0) {
                host::Image image(width, height, planes);
                image.pixels.assign(rows.begin(), rows.end());
                EXPECT_EQ(cli::encodePpm(image), expected);
            }
        }
    }
}

}  // namespace
