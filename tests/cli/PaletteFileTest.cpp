// --palette writes the colours of the result in the order of the palette
// PNG, in the format its extension names. A tiny image whose four colours
// the census hands back unchanged gives files worked out by hand; a real
// reduction must list exactly the output's colours in first-appearance order.
#include <algorithm>
#include <set>

#include <spng.h>
#include <sys/stat.h>

#include "CliTestSupport.h"

using namespace cli_testing;

namespace {

class PaletteFileTest : public CliTest {
protected:
    // Row by row: red, green, red / blue, green, white.
    void writeTiny(const std::string& name) {
        host::Image image(3, 2, 3);
        const uint32_t colors[6] = {0xFF0000, 0x008000, 0xFF0000, 0x0000FF, 0x008000, 0xFFFFFF};
        for (int index = 0; index < 6; ++index) {
            image.pixels[size_t(index) * 3] = uint8_t(colors[index] >> 16);
            image.pixels[size_t(index) * 3 + 1] = uint8_t(colors[index] >> 8);
            image.pixels[size_t(index) * 3 + 2] = uint8_t(colors[index]);
        }
        writeRgbPng(path(name), image);
    }
};

std::vector<uint8_t> text(const std::string& value) {
    return std::vector<uint8_t>(value.begin(), value.end());
}

TEST_F(PaletteFileTest, EachFormatHoldsTheFourColoursOfATinyImageAsWorkedOutByHand) {
    writeTiny("in.png");
    std::vector<uint8_t> act(772, 0);
    const uint8_t entries[12] = {255, 0, 0, 0, 128, 0, 0, 0, 255, 255, 255, 255};
    std::copy(entries, entries + 12, act.begin());
    act[768] = 0x00;  // 4 colours, big-endian
    act[769] = 0x04;
    act[770] = 0xFF;  // no transparent index
    act[771] = 0xFF;
    const struct {
        const char* name;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"tiny.gpl", text("GIMP Palette\n"
                          "Name: tiny\n"
                          "Columns: 16\n"
                          "#\n"
                          "255   0   0\tIndex 0\n"
                          "  0 128   0\tIndex 1\n"
                          "  0   0 255\tIndex 2\n"
                          "255 255 255\tIndex 3\n")},
        {"TINY.PAL", text("JASC-PAL\r\n0100\r\n4\r\n255 0 0\r\n0 128 0\r\n0 0 255\r\n"
                          "255 255 255\r\n")},
        {"tiny.act", act},
    };
    for (const auto& item : cases) {
        ToolRun result = run({"-q", "-n", "4", "--palette", path(item.name), path("in.png"),
                              path("out.png")});
        ASSERT_EQ(result.status, 0) << item.name << ": " << result.err;
        EXPECT_EQ(readBytes(path(item.name)), item.expected) << item.name;
    }
    // The swatch strip: 16 x 16 pixels a colour, its palette in the same order.
    ASSERT_EQ(run({"-q", "-n", "4", "--palette", path("strip.png"), path("in.png"),
                   path("out.ppm")}).status,
              0);
    const DecodedPng strip = readPng(path("strip.png"));
    EXPECT_EQ(strip.width, 64);
    EXPECT_EQ(strip.height, 16);
    EXPECT_EQ(strip.colorType, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_EQ(strip.palette, std::vector<uint8_t>(entries, entries + 12));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* pixel = &strip.rgba[(size_t(y) * 64 + x) * 4];
            const uint8_t* entry = &entries[(x / 16) * 3];
            ASSERT_EQ(std::vector<uint8_t>(pixel, pixel + 3),
                      std::vector<uint8_t>(entry, entry + 3))
                << x << "," << y;
        }
}

TEST_F(PaletteFileTest, AReductionsPaletteIsItsOutputsColoursInThePalettePngsOrder) {
    for (int planes : {3, 4}) {
        writeRgbPng(path("in.png"), manyColors(40, 30, planes));
        ToolRun result = run({"-q", "-n", "16", "--palette", path("colours.pal"), path("in.png"),
                              path("out.png")});
        ASSERT_EQ(result.status, 0) << result.err;
        // Expected: the output's colours by first appearance, worked out here.
        const DecodedPng png = readPng(path("out.png"));
        std::string expected;
        std::vector<uint8_t> triples;
        std::set<uint32_t> seen;
        size_t count = 0;
        for (size_t index = 0; index < png.rgba.size(); index += 4) {
            const uint32_t color = uint32_t(png.rgba[index]) << 16 |
                                   uint32_t(png.rgba[index + 1]) << 8 | png.rgba[index + 2];
            if (!seen.insert(color).second) continue;
            ++count;
            triples.insert(triples.end(), &png.rgba[index], &png.rgba[index] + 3);
            expected += std::to_string(png.rgba[index]) + " " +
                        std::to_string(png.rgba[index + 1]) + " " +
                        std::to_string(png.rgba[index + 2]) + "\r\n";
        }
        EXPECT_LE(count, 16u);
        const std::vector<uint8_t> file = readBytes(path("colours.pal"));
        EXPECT_EQ(std::string(file.begin(), file.end()),
                  "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n" + expected)
            << planes;
        if (planes == 3) {
            // Without alpha the palette PNG's entries are these colours in this order.
            EXPECT_EQ(png.colorType, SPNG_COLOR_TYPE_INDEXED);
            EXPECT_EQ(png.palette, triples);
        }
    }
}

TEST_F(PaletteFileTest, AFileNoFormatOrNoRunCanHoldIsRefusedAndNothingIsWritten) {
    writeTiny("in.png");
    const std::vector<uint8_t> precious = text("keep");
    writeBytes(path("out.png"), precious);
    // Usage errors, before any file is read.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--palette", path("colours.txt"), path("in.png"),
                                   path("out.png")},
          {"--palette", "-", path("in.png"), path("out.png")},
          {"--palette", path("p.gpl"), "--out-dir", path("dir"), path("in.png")}}) {
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[1] << result.err;
        EXPECT_NE(result.err.find("--palette"), std::string::npos) << result.err;
    }
    // A palette that cannot be written leaves OUTPUT as it was.
    ASSERT_EQ(mkdir(path("taken.gpl").c_str(), 0755), 0);
    ToolRun taken = run({"--palette", path("taken.gpl"), path("in.png"), path("out.png")});
    EXPECT_EQ(taken.status, 2) << taken.err;
    EXPECT_NE(taken.err.find("--palette"), std::string::npos) << taken.err;
    // More than 256 colours (outside --rect) do not fit an .act file.
    writeRgbPng(path("many.png"), manyColors(40, 30));
    ToolRun many = run({"-n", "2", "--rect", "0,0,2,2", "--palette", path("p.act"),
                        path("many.png"), path("out.png")});
    EXPECT_EQ(many.status, 2) << many.err;
    EXPECT_NE(many.err.find("at most 256"), std::string::npos) << many.err;
    EXPECT_EQ(readBytes(path("out.png")), precious);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.png", "many.png", "out.png", "taken.gpl"}));
}

}  // namespace
