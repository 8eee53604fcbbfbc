// Every input kind goes through the tool and comes back as the module's
// result: the same pixels the module gives for the same RGB in-process, with
// a transparency plane handed back untouched.
#include <cstring>

#include <spng.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

// Writes small images with known pixels to files, runs the command-line tool on them and compares
// its output with arrays held in memory. Where a filter result is expected, the input is also
// turned into the equal 8-bit RGB image and given to referenceRun, so the comparison covers the
// tool's reading, converting and writing. Where an image has no more colours than N, it must come
// back unchanged. rgbPlanes and alphaPlane take four-plane images apart, since colour is reduced
// while alpha has to stay. The exit status is asserted before an output file is opened.
class RoundTripTest : public CliTest {};

// Each pixel starts at index * planes, so three bytes are copied and a fourth, if there is one, is
// stepped over: pixel 2 of an RGBA image gives bytes 8 to 10 and skips 11. The image needs at
// least three planes.
std::vector<uint8_t> rgbPlanes(const host::Image& image) {
    std::vector<uint8_t> rgb;
    for (size_t index = 0; index < size_t(image.width) * image.height; ++index)
        rgb.insert(rgb.end(), &image.pixels[index * image.planes],
                   &image.pixels[index * image.planes] + 3);
    return rgb;
}

// Only for four-plane images, where alpha is byte index * 4 + 3. With three planes the same offset
// would fall on the next pixel's red, and past the end for the last pixel.
std::vector<uint8_t> alphaPlane(const host::Image& image) {
    std::vector<uint8_t> alpha;
    for (size_t index = 0; index < size_t(image.width) * image.height; ++index)
        alpha.push_back(image.pixels[index * image.planes + 3]);
    return alpha;
}

// libspng's encoder takes 16-bit samples in host byte order (SPNG_FMT_PNG).
void appendSample(std::vector<uint8_t>* samples, uint16_t value) {
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    samples->insert(samples->end(), bytes, bytes + 2);
}

// The RGB image the tool hands to the module for grey samples.
host::Image greyAsRgb(const std::vector<uint8_t>& grey, int width, int height) {
    host::Image image(width, height, 3);
    for (size_t index = 0; index < grey.size(); ++index)
        for (int plane = 0; plane < 3; ++plane) image.pixels[index * 3 + plane] = grey[index];
    return image;
}

TEST_F(RoundTripTest, RgbPngGivesTheModulesResultAsPalettePngOrWithRgbAsRgbPng) {
    host::Image input = manyColors(40, 30);
    writeRgbPng(path("in.png"), input);
    // One reference serves both passes: --rgb may change how the file stores the pixels but not
    // the pixels, and imageOf(png, 3) brings palette and RGB files to the same form for the
    // comparison.
    const host::Image reference = referenceRun(input, 16);
    for (bool rgb : {false, true}) {
        std::vector<std::string> arguments{"-n", "16", path("in.png"), path("out.png")};
        if (rgb) arguments.insert(arguments.begin(), "--rgb");
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        DecodedPng png = readPng(path("out.png"));
        EXPECT_EQ(png.colorType, rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED);
        EXPECT_EQ(png.bitDepth, 8);
        host::Image output = imageOf(png, 3);
        EXPECT_EQ(output.pixels, reference.pixels) << rgb;
        EXPECT_LE(distinctColors(output), 16);
    }
}

TEST_F(RoundTripTest, SuccessfulRunPrintsNoStillInRgbReminder) {
    writeRgbPng(path("in.png"), manyColors(40, 30));
    ToolRun result = run({"-n", "16", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err.find("RGB mode"), std::string::npos) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST_F(RoundTripTest, RgbaPngKeepsItsAlphaAndReducesTheColorAsWithoutAlpha) {
    host::Image input = manyColors(40, 30, 4);
    writeRgbPng(path("in.png"), input);
    ToolRun result = run({"-n", "16", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    // No --rgb is given, yet RGBA is expected: the untouched alphas leave more than 256 colour and
    // alpha pairs, too many for a palette.
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    host::Image output = imageOf(png, 4);
    EXPECT_EQ(alphaPlane(output), alphaPlane(input));
    // The reference runs on a three-plane copy without alpha, so equal colours show that alpha had
    // no say in the reduction.
    host::Image rgbInput(40, 30, 3);
    rgbInput.pixels = rgbPlanes(input);
    EXPECT_EQ(rgbPlanes(output), referenceRun(rgbInput, 16).pixels);
}

TEST_F(RoundTripTest, GreyPngIsReducedAsTheEqualRgbImage) {
    std::vector<uint8_t> grey(64 * 8);
    // 512 samples halved cover every level from 0 to 255 twice, and 511 / 2 = 255 still fits a
    // byte.
    for (size_t index = 0; index < grey.size(); ++index) grey[index] = uint8_t(index / 2);
    writePng(path("in.png"), 64, 8, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey);
    // Without --rgb the eight-colour result would come out as a palette PNG, and the check for an
    // RGB file would fail.
    ToolRun result = run({"-n", "8", "--rgb", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR) << "grey comes out as RGB";
    EXPECT_EQ(imageOf(png, 3).pixels, referenceRun(greyAsRgb(grey, 64, 8), 8).pixels);
}

TEST_F(RoundTripTest, GreyAlphaPngKeepsItsAlpha) {
    std::vector<uint8_t> samples;
    std::vector<uint8_t> grey, alpha;
    for (int index = 0; index < 64 * 8; ++index) {
        grey.push_back(uint8_t(index / 2));
        // Alpha runs from 255 down to 56 and starts again after 200 pixels, where grey is already
        // 100 levels higher, so no two of the 512 input pixels share both grey and alpha.
        alpha.push_back(uint8_t(255 - index % 200));
        samples.push_back(grey.back());
        samples.push_back(alpha.back());
    }
    writePng(path("in.png"), 64, 8, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, samples);
    ToolRun result = run({"-n", "8", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    host::Image output = imageOf(png, 4);
    EXPECT_EQ(alphaPlane(output), alpha);
    EXPECT_EQ(rgbPlanes(output), referenceRun(greyAsRgb(grey, 64, 8), 8).pixels);
}

TEST_F(RoundTripTest, PalettePngIsReducedAsItsColors) {
    std::vector<uint8_t> palette, indices;
    for (int entry = 0; entry < 64; ++entry)
        palette.insert(palette.end(), {uint8_t(entry * 4), uint8_t(255 - entry * 3),
                                       uint8_t((entry * 37) & 0xFF)});
    host::Image expanded(32, 16, 3);
    for (int index = 0; index < 32 * 16; ++index) {
        // 7 and 64 have no common factor, so each run of 64 pixels visits all 64 entries once in a
        // scattered order (0, 7, 14, ..., 63, 6, ...), and the 512 pixels use every entry eight
        // times.
        uint8_t entry = uint8_t((index * 7) % 64);
        indices.push_back(entry);
        std::copy(&palette[entry * 3], &palette[entry * 3] + 3, &expanded.pixels[index * 3]);
    }
    writePng(path("in.png"), 32, 16, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette);
    ToolRun result = run({"-n", "8", "--rgb", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(imageOf(png, 3).pixels, referenceRun(expanded, 8).pixels);
}

TEST_F(RoundTripTest, PalettePngWithTrnsComesBackWithItsAlpha) {
    std::vector<uint8_t> palette, alphas, indices, expectedAlpha;
    for (int entry = 0; entry < 64; ++entry) {
        palette.insert(palette.end(), {uint8_t(entry * 4), uint8_t(entry * 2), uint8_t(200)});
        // Alphas go from 0 to 189, so no entry is opaque, and a lost tRNS chunk, which would read
        // as 255 throughout, shows at every pixel.
        alphas.push_back(uint8_t(entry * 3));
    }
    for (int index = 0; index < 32 * 16; ++index) {
        indices.push_back(uint8_t(index % 64));
        expectedAlpha.push_back(alphas[index % 64]);
    }
    writePng(path("in.png"), 32, 16, SPNG_COLOR_TYPE_INDEXED, 8, indices, palette, alphas);
    ToolRun result = run({"-n", "8", "--rgb", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(alphaPlane(imageOf(png, 4)), expectedAlpha);
}

TEST_F(RoundTripTest, SixteenBitPngIsScaledToEightBitsBeforeTheRun) {
    // v16 = v8 × 257 scales back to exactly v8, so the result equals the 8-bit run.
    host::Image input = manyColors(40, 30);
    std::vector<uint8_t> samples;
    for (uint8_t value : input.pixels) {
        // 257 is 0x101, so each sample repeats its byte: 200 becomes 51400 = 0xC8C8, and 255
        // becomes 65535, the largest value that fits. As both bytes are equal, this input reads
        // the same in either byte order.
        appendSample(&samples, uint16_t(value * 257));
    }
    writePng(path("in.png"), 40, 30, SPNG_COLOR_TYPE_TRUECOLOR, 16, samples);
    ToolRun result = run({"-n", "16", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(imageOf(png, 3).pixels, referenceRun(input, 16).pixels);
}

TEST_F(RoundTripTest, SixteenBitSamplesAreScaledWithRounding) {
    // Two colours and N = 2: the census hands the scaled input back unchanged.
    // (v × 255 + 32767) / 65535: 0x8080 → 128, 0x807F → 128, 0x7F80 → 127, 0xFFFF → 255.
    const uint16_t first[3] = {0x8080, 0x807F, 0x7F80}, second[3] = {0xFFFF, 0x0000, 0x0101};
    // 0x807F tells rounding from truncation: 32895 * 255 = 8388225, which divided by 65535 gives
    // 127.996, so plain division would yield 127. It is also 0x7F80 with its bytes swapped, so
    // samples in the wrong byte order would exchange 128 and 127.
    std::vector<uint8_t> samples;
    // Pixels alternate first, second, first, second. Both arrays have the same type, so the
    // conditional yields an array the range-for can walk; with different lengths they would decay
    // to pointers and not compile.
    for (int pixel = 0; pixel < 4; ++pixel)
        for (uint16_t value : (pixel % 2 ? second : first)) appendSample(&samples, value);
    writePng(path("in.png"), 4, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, samples);
    ToolRun result = run({"-n", "2", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    host::Image output = imageOf(readPng(path("out.png")), 3);
    EXPECT_EQ(output.pixels, (std::vector<uint8_t>{128, 128, 127, 255, 0, 1, 128, 128, 127,
                                                   255, 0, 1}));
}

TEST_F(RoundTripTest, LowBitDepthGreyIsExpandedToFullLevels) {
    // 4-bit grey 0..15 becomes 0, 17, ..., 255; 16 levels with N = 16 come back unchanged.
    std::vector<uint8_t> packed;
    // Two samples share a byte, the left pixel in the high four bits: indexes 2 and 3 make 0x23,
    // and 14 and 15 make 0xEF. Sixteen pixels take eight bytes.
    for (int index = 0; index < 16; index += 2) packed.push_back(uint8_t(index << 4 | (index + 1)));
    writePng(path("in.png"), 16, 1, SPNG_COLOR_TYPE_GRAYSCALE, 4, packed);
    ToolRun result = run({"-n", "16", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    host::Image output = imageOf(readPng(path("out.png")), 3);
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(output.pixels[size_t(index) * 3], index * 17) << index;
}

TEST_F(RoundTripTest, PpmInGivesTheSameResultAsPngAndPpmOutHoldsIt) {
    host::Image input = manyColors(40, 30);
    writePpm(path("in.ppm"), input);
    ToolRun toPng = run({"-n", "16", path("in.ppm"), path("out.png")});
    ASSERT_EQ(toPng.status, 0) << toPng.err;
    ToolRun toPpm = run({"-n", "16", path("in.ppm"), path("out.ppm")});
    ASSERT_EQ(toPpm.status, 0) << toPpm.err;
    host::Image reference = referenceRun(input, 16);
    EXPECT_EQ(imageOf(readPng(path("out.png")), 3).pixels, reference.pixels);
    host::Image ppm = readPpm(path("out.ppm"));
    EXPECT_EQ(ppm.width, 40);
    EXPECT_EQ(ppm.height, 30);
    EXPECT_EQ(ppm.pixels, reference.pixels);
}

TEST_F(RoundTripTest, PpmHeaderWithCommentsIsRead) {
    host::Image input = fewColors(3, 2, {0x102030, 0x405060});
    // Comments come after the magic number and between width and height, and the line breaks vary.
    // The single newline after 255 ends the header, so the raster starts at the very next byte.
    std::string header = "P6 # made by hand\n3\n# width above\n2 255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), input.pixels.begin(), input.pixels.end());
    writeBytes(path("in.ppm"), bytes);
    ToolRun result = run({"-n", "2", path("in.ppm"), path("out.ppm")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readPpm(path("out.ppm")).pixels, input.pixels);
}

TEST_F(RoundTripTest, RectLimitsTheFilterToItsPixels) {
    host::Image input = manyColors(40, 30);
    writeRgbPng(path("in.png"), input);
    ToolRun result = run({"-n", "8", "--rect", "5,10,20,30", path("in.png"), path("out.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    host::Image output = imageOf(readPng(path("out.png")), 3);
    // The rectangle is top, left, bottom, right, with bottom and right excluded: rows 5 to 19 and
    // columns 10 to 29, hence 20 wide and 15 high.
    host::Image inside(20, 15, 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = y >= 5 && y < 20 && x >= 10 && x < 30;
            if (!in)
                EXPECT_EQ(std::vector<uint8_t>(output.at(y, x), output.at(y, x) + 3),
                          std::vector<uint8_t>(input.at(y, x), input.at(y, x) + 3));
            else
                std::copy(output.at(y, x), output.at(y, x) + 3, inside.at(y - 5, x - 10));
        }
    EXPECT_LE(distinctColors(inside), 8);
}

TEST_F(RoundTripTest, VersionAndHelp) {
    ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole text is compared, line end included, so this string has to change together with
    // the tool's version.
    EXPECT_EQ(version.out, "zelvocolor 1.5.2\n");
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--colors", "--shading", "--input-gamma", "--display-gamma",
                               "--emphasis", "--luma-lower", "--luma-upper", "--blue-lower",
                               "--blue-upper", "--red-lower", "--red-upper", "--dark-set-point",
                               "--light-set-point", "--red-weight", "--blue-weight",
                               "--no-compensate", "--dither", "--sort", "--standard-cie",
                               "--no-dark-linear", "--rect", "--params", "--save-params",
                               "--indexed", "--rgb", "--quiet", "--plugin", "--version",
                               "--colours", "--format", "--palette", "--verbose", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
