// The library is our host as zelvocolor is: for the same parameter block, the
// same image gives the tool's pixels, and the palette and index plane of the
// tool's palette PNG (--indexed). The settings are set field by field here,
// from the field names and units alone, and the tool's --save-params block
// must be the library's block for them, so the comparison also pins the
// settings record to the block the tool builds from its options.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"

// Stands outside the unnamed namespace because std::vector's == finds it by argument-dependent
// lookup, which searches the namespace of zelvo_color, the global one. Moved inside, the palette
// comparison below would no longer compile.
bool operator==(const zelvo_color& a, const zelvo_color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

namespace {

using namespace library_testing;

// Each case states its settings twice, as command line options for the tool and as field edits for
// the library. The two must be changed together, and so must a --rect option and the rect fields.
struct ToolCase {
    const char* why;
    const char* input;  // a sample's name, or "alpha" / "few" for a synthetic image
    std::vector<std::string> options;
    // Applied to a copy of the defaults, so it sets only the fields that the options change.
    std::function<void(zelvo_settings*)> set;
    bool rectGiven = false;
    zelvo_rect rect{0, 0, 0, 0};
    bool unchanged = false;
};

host::Image fewColors() {
    host::Image image(90, 60, 3);
    const uint32_t colors[5] = {0x102030, 0xF0E0D0, 0x808080, 0xC02010, 0x10C020};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Tiles of 9 by 6 pixels step through the five colours: at x = 20, y = 13 the index is
            // (2 + 2) % 5 = 4, which gives 0x10C020. Five colours stay below the 16 that the case
            // asks for.
            const uint32_t color = colors[(x / 9 + y / 6) % 5];
            uint8_t* pixel = image.at(y, x);
            pixel[0] = uint8_t(color >> 16);
            pixel[1] = uint8_t(color >> 8);
            pixel[2] = uint8_t(color);
        }
    return image;
}

class SameAsToolTest : public LibraryTest {};

// The tool runs first and leaves its block and two PNGs in the scratch directory; the library then
// reduces the same input file and is held against them. A failed ASSERT leaves the whole test, so
// the cases after it do not run.
TEST_F(SameAsToolTest, TheToolsPixelsPaletteIndicesAndBlockForTheSameSettings) {
    const std::vector<ToolCase> cases = {
        {"the defaults on a photograph", "chelsea.png", {}, [](zelvo_settings*) {}},
        {"16 colours with diffusion at 50 %",
         "coffee.png",
         {"-n", "16", "--dither", "50"},
         [](zelvo_settings* s) {
             s->numberOfColors = 16;
             s->errorDiffusion = 1;
             s->diffusionStrength = 50;
         }},
        {"High shading within a rectangle (outside it the pixels keep their colours)",
         "chelsea.png",
         {"-n", "64", "--shading", "high", "--rect", "20,30,200,300"},
         [](zelvo_settings* s) {
             s->numberOfColors = 64;
             // High shading is the zero value of these bits, so clearing the mask selects it and
             // leaves the other flags alone.
             s->flags = uint16_t(s->flags & ~ZELVO_FLAG_SHADING_MASK);
         },
         true,
         {20, 30, 200, 300}},
        {"a gamma with decimals, the hsv order and no compensation",
         "coffee.png",
         {"-n", "8", "--input-gamma", "1.5", "--sort", "hsv", "--no-compensate"},
         [](zelvo_settings* s) {
             s->numberOfColors = 8;
             // The field counts hundredths: 1.5 becomes 150, as -0.5 becomes -50 for the emphasis
             // below.
             s->inputGamma100 = 150;
             s->flags = uint16_t(s->flags & ~(ZELVO_FLAG_SORT_MASK | ZELVO_FLAG_COMPENSATE));
         }},
        {"an alpha channel handed back untouched, negative emphasis",
         "alpha",
         {"-n", "32", "--emphasis", "-0.5"},
         [](zelvo_settings* s) {
             s->numberOfColors = 32;
             s->emphasis100 = -50;
         }},
        {"no more colours than asked for: the image comes back unchanged",
         "few",
         {"-n", "16"},
         [](zelvo_settings* s) { s->numberOfColors = 16; },
         false,
         {},
         true},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::string input = std::string(ZELVO_SOURCE_DIR) + "/samples/" + c.input;
        if (std::string(c.input) == "alpha" || std::string(c.input) == "few") {
            input = path(std::string(c.input) + ".png");
            writePngFile(input, std::string(c.input) == "alpha" ? manyColors(160, 120, 4, 7)
                                                                : fewColors());
        }
        // Both runs share the case's options and differ only in the output form, so the RGB pixels
        // and the palette describe the same reduction.
        std::vector<std::string> plain = c.options, indexed = c.options;
        plain.insert(plain.end(), {"--save-params", path("block.bin"), input, path("rgb.png")});
        indexed.insert(indexed.end(), {"--indexed", input, path("indexed.png")});
        ASSERT_EQ(runTool(plain), 0) << toolErrors;
        ASSERT_EQ(runTool(indexed), 0) << toolErrors;
        const ToolImage toolRgb = readToolPng(path("rgb.png"));
        const ToolImage toolIndexed = readToolPng(path("indexed.png"));

        zelvo_settings settings = defaults;
        c.set(&settings);
        unsigned char block[ZELVO_BLOCK_SIZE];
        ASSERT_EQ(zelvo_settings_to_block(&settings, block, nullptr), ZELVO_OK);
        // Comparing all bytes also catches a differing default or a forgotten field that happens
        // not to alter this image's pixels.
        EXPECT_EQ(std::vector<uint8_t>(block, block + ZELVO_BLOCK_SIZE), readBytes(path("block.bin")));

        const host::Image image = readImage(input);
        zelvo_options options{};
        if (c.rectGiven) options.rect = &c.rect;
        const LibraryRun run = reduceWith(module, settings, image, &options);
        ASSERT_EQ(run.status, ZELVO_OK) << run.error.message;
        EXPECT_EQ(run.unchanged, c.unchanged);
        EXPECT_EQ(run.pixels.planes, toolRgb.pixels.planes);
        EXPECT_TRUE(run.pixels.pixels == toolRgb.pixels.pixels) << "pixels differ from the tool's";
        // Alpha is every fourth byte, at 3, 7, 11 and so on. ASSERT stops at the first difference
        // instead of reporting up to 19200 of them for the 160 by 120 image.
        if (image.planes == 4) {
            for (size_t at = 3; at < image.pixels.size(); at += 4)
                ASSERT_EQ(run.pixels.pixels[at], image.pixels[at]) << "alpha changed at byte " << at;
        }
        if (c.unchanged) {
            EXPECT_TRUE(run.pixels.pixels == image.pixels);
        }
        if (toolIndexed.indexed) {
            ASSERT_EQ(run.paletteStatus, ZELVO_OK);
            // Entries are compared in order, since the indices only mean the same colours if the
            // numbering agrees.
            EXPECT_TRUE(run.palette == toolIndexed.palette) << "palette differs from the tool's";
            EXPECT_TRUE(run.indices == toolIndexed.indices) << "indices differ from the tool's";
        } else {
            // The tool fell back to RGB: more than 256 entries.
            EXPECT_EQ(run.paletteStatus, ZELVO_TOO_MANY_ENTRIES);
        }
    }
}

}  // namespace
