// The PPM writer (cli/Ppm.h): the header, then each pixel's R, G, B in
// order, a fourth plane left out, from rows of any stride; and a result's
// PPM (cli/ResultFile.h), its raster borrowed where it can be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "cli/ResultFile.h"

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

// A result of three planes in rows without gaps lends its pixels as the
// raster after the header; any other is copied whole into the file. Either
// way the header and raster are the file the PPM rules make.
TEST(EncodePpmTest, AResultFileIsTheSameBytesWhetherItsRasterIsBorrowedOrCopied) {
    const struct {
        unsigned width, height, planes;
        size_t padding;
        bool borrowed;
    } cases[] = {
        {5, 4, 3, 0, true},  {1, 1, 3, 0, true},  {1, 6, 3, 0, true},  {6, 1, 3, 0, true},
        {6, 1, 3, 7, true},  // one row: its stride does not matter
        {5, 4, 3, 2, false}, {5, 4, 4, 0, false}, {1, 1, 4, 0, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) +
                                 ", " + std::to_string(c.planes) + " planes, padding " +
                                 std::to_string(c.padding);
        const size_t stride = size_t(c.width) * c.planes + c.padding;
        std::vector<uint8_t> rows(stride * c.height, 0xEE);
        std::string header = "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) +
                             "\n255\n";
        std::vector<uint8_t> expected(header.begin(), header.end());
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                for (unsigned plane = 0; plane < c.planes; ++plane) {
                    const uint8_t value = uint8_t(y * 50 + x * 9 + plane * 3 + 1);
                    rows[y * stride + x * c.planes + plane] = value;
                    if (plane < 3) expected.push_back(value);
                }
        const zelvo_image image{rows.data(), c.width, c.height, stride, c.planes};
        cli::ResultFile file;
        std::string error;
        ASSERT_TRUE(cli::encodeResultFile(false, cli::PaletteChoice::none, image, nullptr, &file,
                                          &error))
            << what << ": " << error;
        EXPECT_EQ(file.raster != nullptr, c.borrowed) << what;
        if (c.borrowed) {
            EXPECT_EQ(file.raster, rows.data()) << what;
        }
        std::vector<uint8_t> whole = file.bytes;
        if (file.raster != nullptr)
            whole.insert(whole.end(), file.raster, file.raster + file.rasterBytes);
        EXPECT_EQ(whole, expected) << what;
        EXPECT_EQ(file.size(), expected.size()) << what;
        EXPECT_EQ(file.written, "PPM");
    }
}

}  // namespace
