// --indexed writes the result as a palette PNG of exactly its colours; an
// image with no more colours than requested (the census) is written
// unchanged with status 0 and a statement instead of the reminder's question.
#include <algorithm>
#include <set>

#include <spng.h>

#include "CliTestSupport.h"
#include "cli/MessageTexts.h"
#include "parameters/FilterParameters.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

using namespace cli_testing;

namespace {

class IndexedCensusTest : public CliTest {};

// The two literals join into one string. The tests search for it only to show that it is absent,
// so a changed wording here would not make them fail.
const char* foldedFewerColors =
    "This image already has fewer than the requested number of colors. Would you like to see "
    "this reminder next time?";

TEST_F(IndexedCensusTest, IndexedOutputHasAtMostNEntriesAndDecodesToTheRgbOutput) {
    writeRgbPng(path("in.png"), manyColors(40, 30));
    // 256 is the most entries a PNG palette can hold, so the loop ends at that bound.
    for (int colors : {2, 16, 256}) {
        const std::string n = std::to_string(colors);
        // The reference run has no --rgb, so rgb.png may itself be a palette file. Comparing
        // through imageOf with three planes makes the stored colour type irrelevant.
        ASSERT_EQ(run({"-n", n, path("in.png"), path("rgb.png")}).status, 0);
        ToolRun result = run({"-n", n, "--indexed", path("in.png"), path("indexed.png")});
        ASSERT_EQ(result.status, 0) << result.err;
        DecodedPng indexed = readPng(path("indexed.png"));
        EXPECT_EQ(indexed.colorType, SPNG_COLOR_TYPE_INDEXED);
        EXPECT_FALSE(indexed.hasTrns);
        // The palette is a flat list of bytes, three to an entry. With equal pixels, each colour
        // of the result needs at least one entry, so equality with distinctColors below rules out
        // both unused and duplicate entries.
        const size_t entries = indexed.palette.size() / 3;
        EXPECT_LE(entries, size_t(colors));
        host::Image rgb = imageOf(readPng(path("rgb.png")), 3);
        EXPECT_EQ(imageOf(indexed, 3).pixels, rgb.pixels) << colors;
        EXPECT_EQ(entries, size_t(distinctColors(rgb))) << "exactly the colours of the result";
    }
}

TEST_F(IndexedCensusTest, PalettePngIsTheDefaultWhereverTheResultFitsIntoOne) {
    // The colour type each result gets without --rgb; the pixels are always
    // those of the RGB (RGBA) file.
    host::Image partly = manyColors(64, 64);  // 3 colours inside the rectangle
    // The 4 x 4 corner gets the greys 0, 100 and 200: x = 3, y = 2 gives 5 % 3 = 2, hence 200.
    // Three colours are one more than the -n 2 of the last case, so the rectangle is really
    // reduced and does not pass through the census.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::fill(partly.at(y, x), partly.at(y, x) + 3, uint8_t((x + y) % 3 * 100));
    // The 256-entry limit counts pairs of colour and alpha over the whole image. Sixteen colours
    // can therefore still exceed it through their alphas, and so can the untouched pixels outside
    // a rectangle that holds only two colours.
    const struct {
        const char* name;
        host::Image input;
        std::vector<std::string> options;
        int colorType;
        bool trns;
    } cases[] = {
        {"RGB", manyColors(40, 30), {"-n", "16"}, SPNG_COLOR_TYPE_INDEXED, false},
        {"RGBA, few alphas",
         fewColors(40, 30, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456}, 4), {"-n", "4"},
         SPNG_COLOR_TYPE_INDEXED, true},
        {"RGBA, over 256 colour and alpha pairs", manyColors(40, 30, 4), {"-n", "16"},
         SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, false},
        {"over 256 colours outside --rect", partly, {"-n", "2", "--rect", "0,0,4,4"},
         SPNG_COLOR_TYPE_TRUECOLOR, false},
    };
    for (const auto& item : cases) {
        writeRgbPng(path("in.png"), item.input);
        std::vector<std::string> arguments = item.options;
        arguments.insert(arguments.end(), {path("in.png"), path("out.png")});
        ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << item.name << ": " << result.err;
        // Silence is right only because nobody asked for a palette. With an explicit --indexed the
        // same fallback has to be reported, as the last test of this file checks.
        EXPECT_EQ(result.err, "") << item.name << ": the default falls back without a notice";
        // Inserting at the front leaves the output path last, so back() can then be replaced. The
        // second run thus has the same options and input and differs only in --rgb and its target.
        arguments.insert(arguments.begin(), "--rgb");
        arguments.back() = path("rgb.png");
        ASSERT_EQ(run(arguments).status, 0) << item.name;
        const DecodedPng png = readPng(path("out.png"));
        const DecodedPng rgb = readPng(path("rgb.png"));
        EXPECT_EQ(png.colorType, item.colorType) << item.name;
        EXPECT_EQ(png.hasTrns, item.trns) << item.name;
        EXPECT_EQ(rgb.colorType, item.input.planes == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                        : SPNG_COLOR_TYPE_TRUECOLOR)
            << item.name;
        // The decoded RGBA samples are compared because the two files may store their pixels in
        // different colour types.
        EXPECT_EQ(png.rgba, rgb.rgba) << item.name;
    }
}

TEST_F(IndexedCensusTest, IndexedOutputWithAlphaCarriesTheAlphasInTrns) {
    // Ten colours against -n 4 force a real reduction, so the alphas must survive the change of
    // colours and not just a copy of the input.
    writeRgbPng(path("in.png"), fewColors(40, 30, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080,
                                                    0x123456, 0xFEDCBA, 0x010203, 0xFFFFFF,
                                                    0x000000, 0x7F7F00},
                                            4));
    ASSERT_EQ(run({"-n", "4", path("in.png"), path("rgba.png")}).status, 0);
    ToolRun result = run({"-n", "4", "--indexed", path("in.png"), path("indexed.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedPng indexed = readPng(path("indexed.png"));
    EXPECT_EQ(indexed.colorType, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_TRUE(indexed.hasTrns);
    EXPECT_EQ(indexed.rgba, readPng(path("rgba.png")).rgba);
}

TEST_F(IndexedCensusTest, ImageWithExactlyNColorsIsWrittenUnchangedWithStatus0) {
    host::Image input = fewColors(23, 11, {0x102030, 0xFFFFFF, 0x000000, 0x8090A0, 0x0F0F0F,
                                            0xABCDEF, 0x00FF00, 0x7F0000});
    writeRgbPng(path("in.png"), input);
    // The input has eight colours: 8 tests that the bound is inclusive, 9 and 256 lie above it,
    // and the 7 after the loop is the first count that needs a reduction.
    for (const char* colors : {"8", "9", "256"}) {
        ToolRun result = run({"-n", colors, path("in.png"), path("out.png")});
        EXPECT_EQ(result.status, 0) << colors << ": " << result.err;
        EXPECT_EQ(imageOf(readPng(path("out.png")), 3).pixels, input.pixels) << colors;
        // Comparing the whole of stderr also catches extra lines. The first number is the colours
        // found and the second the count asked for, so -n 9 gives "already has 8 colours (9 or
        // fewer requested)".
        EXPECT_EQ(result.err, "zelvocolor: " + path("in.png") + " already has 8 colours (" +
                                  colors + " or fewer requested): written unchanged\n");
        EXPECT_EQ(result.err.find(foldedFewerColors), std::string::npos) << "no question";
    }
    ToolRun reduced = run({"-n", "7", path("in.png"), path("out.png")});
    EXPECT_EQ(reduced.status, 0);
    EXPECT_LE(distinctColors(imageOf(readPng(path("out.png")), 3)), 7);
    EXPECT_EQ(reduced.err.find(foldedFewerColors), std::string::npos);
}

TEST_F(IndexedCensusTest, CensusKeepsAlphaAndWorksForIndexedAndPpmOutput) {
    host::Image input = fewColors(16, 8, {0x112233, 0x445566, 0x778899}, 4);
    writeRgbPng(path("in.png"), input);
    ASSERT_EQ(run({"-n", "3", path("in.png"), path("out.png")}).status, 0);
    EXPECT_EQ(imageOf(readPng(path("out.png")), 4).pixels, input.pixels);
    ASSERT_EQ(run({"-n", "3", "--indexed", path("in.png"), path("indexed.png")}).status, 0);
    EXPECT_EQ(imageOf(readPng(path("indexed.png")), 4).pixels, input.pixels);
    ASSERT_EQ(run({"-n", "3", path("in.png"), path("out.ppm")}).status, 0);
    host::Image rgb(16, 8, 3);
    // PPM has no alpha, so the expected raster is the input with each fourth sample dropped, not
    // blended with a background. Pixel 5, for example, moves from samples 20 to 22 to samples 15
    // to 17.
    for (size_t index = 0; index < 16 * 8; ++index)
        std::copy(&input.pixels[index * 4], &input.pixels[index * 4] + 3, &rgb.pixels[index * 3]);
    EXPECT_EQ(readPpm(path("out.ppm")).pixels, rgb.pixels);
}

TEST_F(IndexedCensusTest, CensusWithTheReminderSwitchedOffIsStillWrittenUnchanged) {
    host::Image input = fewColors(10, 10, {0x102030, 0x405060});
    writeRgbPng(path("in.png"), input);
    std::vector<uint8_t> block = defaultBlock();
    // Only the bit 0x0100 is cleared, which turns 0x01D6 into 0x00D6 and keeps the other flags.
    // The cast is needed because the expression has type int while the field is written as 16
    // bits.
    setField(&block, offsetof(FilterParameters, flags), int16_t(0x01D6 & ~0x0100));
    writeBytes(path("quiet.bin"), block);
    ToolRun result = run({"--params", path("quiet.bin"), "-n", "2", path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(imageOf(readPng(path("out.png")), 3).pixels, input.pixels);
    // The cleared flag does not silence the statement; for that the run needs --quiet.
    EXPECT_EQ(result.err, "zelvocolor: " + path("in.png") +
                              " already has 2 colours (2 or fewer requested): written unchanged\n");
}

TEST_F(IndexedCensusTest, CensusOfASingleColorSaysColourInTheSingular) {
    writeRgbPng(path("in.png"), fewColors(3, 2, {0x808080}));
    ToolRun result = run({"-n", "2", path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 0);
    // The text includes the space and bracket after "colour", so the plural "colours (" would not
    // match.
    EXPECT_NE(result.err.find(" already has 1 colour (2 or fewer requested): written unchanged"),
              std::string::npos)
        << result.err;
}

TEST_F(IndexedCensusTest, QuietSilencesTheNotices) {
    // Two colours with -n 2 would normally produce the "written unchanged" statement, so an empty
    // stderr shows that --quiet suppressed it.
    writeRgbPng(path("in.png"), fewColors(10, 10, {0x102030, 0x405060}));
    ToolRun result = run({"--quiet", "-n", "2", path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(IndexedCensusTest, CensusCountsOnlyTheRectangleAndIndexedFallsBackWhenTheImageHasMore) {
    // The rectangle holds 2 colours; the whole image has far more than 256.
    host::Image input = manyColors(64, 64);
    // A chequerboard of two greys: an even x + y gives 10, an odd one 200. That is exactly the -n
    // 2 requested, so the census applies although the image outside has many more colours.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* pixel = input.at(y, x);
            pixel[0] = pixel[1] = pixel[2] = uint8_t((x + y) % 2 ? 200 : 10);
        }
    writeRgbPng(path("in.png"), input);
    ToolRun result =
        run({"-n", "2", "--rect", "0,0,4,4", "--indexed", path("in.png"), path("out.png")});
    EXPECT_EQ(result.status, 0) << result.err;
    DecodedPng png = readPng(path("out.png"));
    // The census leaves all pixels as they were, and their colours are too many for a palette. The
    // file is therefore truecolour in spite of --indexed, still with status 0, and stderr has to
    // mention it.
    EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(imageOf(png, 3).pixels, input.pixels);
    EXPECT_NE(result.err.find("indexed"), std::string::npos) << result.err;
}

}  // namespace
