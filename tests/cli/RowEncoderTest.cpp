// Rows compressed while the library hands them over (cli/RowEncoder.h): the
// file is byte for byte what encoding the finished image makes, whatever
// the band size and however the rows come, a palette PNG gives way to the
// RGB file when a 257th entry comes, and rows voided by the library start
// the file again.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <spng.h>

#include "CliTestSupport.h"
#include "cli/ImageFiles.h"
#include "cli/RowEncoder.h"
#include "host/FirstAppearancePalette.h"
#include "parameters/FilterParameters.h"

using namespace cli_testing;

namespace {

// Checks the row encoder in three rounds. Synthetic images are first handed to cli::RowEncoder in
// calls of different sizes, and its file is compared with the one encodePng or encodeIndexedPng
// makes from the whole image. Next the module runs inside the host, to show when the store hooks
// fire and what the image holds at that moment. Last, the tool itself is run, and its files are
// compared with files encoded in this process or written by another run of the tool. The random
// images come from fixed seeds, so a failing case fails again with the same bytes.
uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    // The lowest bit of the state simply alternates and its neighbours repeat after short cycles,
    // while callers use the low byte or a remainder of the result; dropping eight bits keeps those
    // cycles out.
    return *state >> 8;
}

host::Image noise(int width, int height, int planes, uint32_t seed) {
    host::Image image(width, height, planes);
    for (uint8_t& sample : image.pixels) sample = uint8_t(nextRandom(&seed));
    return image;
}

// rgba holds red in its top byte: 0x3070B0FF gives 30 70 B0 for each pixel, and the FF is used
// only with four planes. The shift 24 - 8 * plane allows no more than four planes.
host::Image flat(int width, int height, int planes, uint32_t rgba) {
    host::Image image(width, height, planes);
    for (size_t pixel = 0; pixel < image.pixels.size() / size_t(planes); ++pixel)
        for (int plane = 0; plane < planes; ++plane)
            image.pixels[pixel * size_t(planes) + size_t(plane)] = uint8_t(rgba >> (24 - 8 * plane));
    return image;
}

// Pixels drawn at random from `count` colours (with 4 planes, colour and alpha
// pairs); with `lastNew`, colour count - 1 appears only in the last pixel.
host::Image drawn(int width, int height, int planes, int count, uint32_t seed, bool lastNew) {
    host::Image image(width, height, planes);
    const size_t pixels = size_t(width) * size_t(height);
    // With lastNew, count must be at least 2, or the remainder below would divide by zero. The
    // draw does not promise that each colour turns up, so count is an upper limit and not the
    // exact number of colours.
    const int drawnFrom = lastNew ? count - 1 : count;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        const uint32_t entry = pixel + 1 == pixels && lastNew ? uint32_t(count - 1)
                                                               : nextRandom(&seed) % uint32_t(drawnFrom);
        // The factor is odd, so different entries give different 32-bit values, but three planes
        // keep only 24 of those bits. Hence the byte set from the entry itself below.
        const uint32_t value = entry * 2654435761u;
        for (int plane = 0; plane < planes; ++plane)
            image.pixels[pixel * size_t(planes) + size_t(plane)] = uint8_t(value >> (8 * plane));
        // Entry 256 wraps to 0 here, like entry 0, and the other bytes keep them apart: entry 0 is
        // black, while 256 * 2654435761 is 0x3779B100 in 32 bits, giving 00 B1 79.
        if (planes == 3) image.pixels[pixel * 3] = uint8_t(entry);  // distinct entries stay distinct
        if (planes == 4) image.pixels[pixel * 4 + 3] = uint8_t(entry);
    }
    return image;
}

struct Case {
    const char* name;
    host::Image image;
};

// Hands `image`'s rows to `encoder` in calls of `step` rows, as the row hook
// does: with their palette numbers while the rows have at most 256 entries
// when the encoder wants them.
void handRows(cli::RowEncoder* encoder, const host::Image& image, int step) {
    const size_t stride = size_t(image.width) * size_t(image.planes);
    // One numbering lasts over all calls, so an entry keeps the number it got in an earlier call
    // and the palette only grows.
    host::FirstAppearancePalette numbering(image.planes);
    bool fits = true;
    std::vector<uint8_t> indices;
    std::vector<zelvo_color> palette;
    for (int top = 0; top < image.height; top += step) {
        zelvo_rows rows{};
        rows.first = unsigned(top);
        rows.count = unsigned(std::min(image.height, top + step) - top);
        rows.pixels = image.at(top, 0);
        rows.stride = stride;
        if (encoder->wantsIndices() && fits) {
            indices.resize(size_t(image.width) * rows.count);
            std::string why;
            fits = numbering.number(rows.pixels, indices.size(), indices.data(), &why);
            palette.clear();
            for (uint32_t color : numbering.colors())
                palette.push_back({uint8_t(color >> 24), uint8_t(color >> 16),
                                   uint8_t(color >> 8), uint8_t(color)});
            if (fits) {
                // These point into vectors that the next turn of the loop overwrites, so they hold
                // only for the duration of the rows call.
                rows.indices = indices.data();
                rows.palette = palette.data();
                rows.palette_count = unsigned(palette.size());
            }
        }
        encoder->rows(rows);
    }
}

// Streams `image` in calls of `step` rows, in bands of `bandRows`.
bool stream(const host::Image& image, bool indexed, int step, cli::StreamedPng* result,
            unsigned bandRows = 0) {
    cli::RowEncoder encoder(image.width, image.height, image.planes, indexed, bandRows);
    handRows(&encoder, image, step);
    return encoder.finish(result);
}

std::vector<uint8_t> encodedAtTheEnd(const host::Image& image) {
    std::vector<uint8_t> file;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(cli::encodePng(image, &file, &error)) << error;
    return file;
}

TEST(RowEncoderTest, StreamedRgbPngIsTheFileEncodedAtTheEnd) {
    const Case cases[] = {
        {"photo-like noise", noise(97, 61, 3, 7)},
        {"noise with alpha", noise(33, 20, 4, 8)},
        {"flat colour", flat(120, 40, 3, 0x3070B0FF)},
        {"flat colour with alpha", flat(50, 9, 4, 0x10203080)},
        {"one row", noise(300, 1, 3, 9)},
        {"one column", noise(1, 200, 3, 10)},
        {"one pixel", noise(1, 1, 3, 11)},
    };
    for (const Case& item : cases) {
        const std::vector<uint8_t> expected = encodedAtTheEnd(item.image);
        for (int step : {1, 3, 1000}) {
            cli::StreamedPng result;
            ASSERT_TRUE(stream(item.image, false, step, &result)) << item.name << ", " << step;
            EXPECT_FALSE(result.indexed);
            EXPECT_TRUE(result.indexedFailure.empty());
            EXPECT_EQ(result.file, expected) << item.name << ", rows of " << step;
        }
        // Bands of any size decode to the same pixels.
        for (unsigned bandRows : {1u, 2u, unsigned(item.image.height)}) {
            cli::StreamedPng result;
            // Only pixels are compared, since another band size may divide the compressed data
            // differently and so change the bytes. For the images one row high, a band of 2 is
            // taller than the image.
            ASSERT_TRUE(stream(item.image, false, 1, &result, bandRows));
            const std::string file = ::testing::TempDir() + "/row-encoder-bands.png";
            writeBytes(file, result.file);
            EXPECT_EQ(imageOf(readPng(file), item.image.planes).pixels, item.image.pixels)
                << item.name << ", bands of " << bandRows;
        }
        // And an independent decoder reads the pixels back.
        cli::StreamedPng result;
        ASSERT_TRUE(stream(item.image, false, 1, &result));
        const std::string file = ::testing::TempDir() + "/row-encoder-rgb.png";
        writeBytes(file, result.file);
        EXPECT_EQ(imageOf(readPng(file), item.image.planes).pixels, item.image.pixels) << item.name;
    }
}

TEST(RowEncoderTest, StreamedIndexedPngHasTheColoursInOrderOfFirstAppearance) {
    const Case cases[] = {
        {"16 colours", drawn(80, 50, 3, 16, 1, false)},
        {"exactly 256 colours", drawn(64, 64, 3, 256, 2, true)},
        {"colour and alpha pairs", drawn(40, 30, 4, 30, 3, false)},
        {"opaque with 4 planes", flat(9, 7, 4, 0x102030FF)},
        {"one colour", flat(31, 17, 3, 0xABCDEF00)},
        {"one row", drawn(500, 1, 3, 100, 4, false)},
        {"one column", drawn(1, 400, 4, 50, 5, false)},
        {"large", drawn(700, 300, 3, 200, 6, false)},  // several IDAT chunks
    };
    for (const Case& item : cases) {
        const host::Image& image = item.image;
        std::vector<uint8_t> expected;
        int expectedEntries = 0;
        std::string why;
        ASSERT_TRUE(cli::encodeIndexedPng(image, &expected, &expectedEntries, &why)) << item.name;
        // The palette worked out here: colours (with alphas) by first appearance.
        std::map<std::vector<uint8_t>, int> seen;
        std::vector<uint8_t> palette, alphas;
        const size_t planes = size_t(image.planes);
        for (size_t at = 0; at < image.pixels.size(); at += planes) {
            std::vector<uint8_t> key(image.pixels.begin() + long(at),
                                     image.pixels.begin() + long(at + planes));
            // emplace reports false for a key already present, so only first appearances go on to
            // the palette. The size is read before the insertion, giving the first key number 0.
            if (!seen.emplace(key, int(seen.size())).second) continue;
            palette.insert(palette.end(), key.begin(), key.begin() + 3);
            alphas.push_back(planes == 4 ? key[3] : 255);
        }
        for (int step : {1, 7}) {
            cli::StreamedPng result;
            ASSERT_TRUE(stream(image, true, step, &result)) << item.name;
            EXPECT_TRUE(result.indexed) << item.name;
            // The count comes from seen and not from the number asked of drawn, as a random draw
            // may miss a colour: 500 pixels need not show all 100.
            EXPECT_EQ(result.entries, int(seen.size())) << item.name;
            EXPECT_EQ(result.file, expected) << item.name << ", rows of " << step;
            const std::string file = ::testing::TempDir() + "/row-encoder-indexed.png";
            writeBytes(file, result.file);
            DecodedPng decoded = readPng(file);
            EXPECT_EQ(decoded.colorType, SPNG_COLOR_TYPE_INDEXED) << item.name;
            EXPECT_EQ(decoded.palette, palette) << item.name;
            // A tRNS chunk is expected only if some alpha is below 255: the four-plane 0x102030FF
            // image is opaque and must go without one, as must the three-plane images.
            const bool transparent = std::any_of(alphas.begin(), alphas.end(),
                                                 [](uint8_t alpha) { return alpha != 255; });
            EXPECT_EQ(decoded.hasTrns, transparent) << item.name;
            EXPECT_EQ(imageOf(decoded, image.planes).pixels, image.pixels) << item.name;
        }
    }
}

TEST(RowEncoderTest, MoreThan256EntriesGiveTheRgbFileAndTheReason) {
    const struct {
        const char* name;
        host::Image image;
        const char* why;
    } cases[] = {
        {"257th colour in the last pixel", drawn(50, 40, 3, 257, 1, true),
         "more than 256 distinct colours"},
        {"many colours from the first row", noise(40, 30, 3, 2), "more than 256 distinct colours"},
        {"colour and alpha pairs", drawn(30, 30, 4, 300, 3, false),
         "more than 256 distinct colour and alpha pairs"},
    };
    for (const auto& item : cases) {
        std::vector<uint8_t> unused;
        int entries = 0;
        std::string why;
        // The first case depends on all 256 other colours turning up among the first 1999 pixels,
        // which the fixed seed settles and this check confirms; a new seed or size could leave 256
        // or fewer in total, which would fit a palette.
        EXPECT_FALSE(cli::encodeIndexedPng(item.image, &unused, &entries, &why));
        EXPECT_EQ(why, item.why);
        for (int step : {1, 4}) {
            cli::StreamedPng result;
            ASSERT_TRUE(stream(item.image, true, step, &result)) << item.name;
            EXPECT_FALSE(result.indexed);
            EXPECT_EQ(result.indexedFailure, item.why) << item.name;
            // Even when the palette overflows in the very last pixel, the RGB file must hold all
            // the earlier rows, which until then had fitted a palette.
            EXPECT_EQ(result.file, encodedAtTheEnd(item.image)) << item.name << ", " << step;
        }
    }
}

TEST(RowEncoderTest, RowsThatDoNotContinueThoseHandedStopTheEncoder) {
    const int width = 20, height = 12;
    struct Call {
        int first, count;  // count 0: the rows so far are void
    };
    const struct {
        const char* name;
        std::vector<Call> calls;
        bool streamed;
    } cases[] = {
        {"rows in order", {{0, 1}, {1, 1}, {2, 10}}, true},
        {"all at once", {{0, height}}, true},
        {"void, then again from 0", {{0, 5}, {0, 0}, {0, height}}, true},
        {"void at the end, then all again", {{0, height}, {0, 0}, {0, 3}, {3, 9}}, true},
        {"void, nothing after", {{0, 5}, {0, 0}}, false},
        {"a row handed again", {{0, 2}, {1, 1}, {2, 10}}, false},
        {"a gap", {{0, 3}, {4, 8}, {3, 1}}, false},
        {"not from row 0", {{1, 11}, {0, 1}}, false},
        {"past the last row", {{0, 6}, {6, 7}}, false},
        {"the last row missing", {{0, height - 1}}, false},
        {"nothing handed", {}, false},
    };
    for (const auto& item : cases) {
        const host::Image source = noise(width, height, 3, 5);
        cli::RowEncoder encoder(width, height, 3, false);
        // A small model of the rule: next is the row that must come next, and continuing falls to
        // false at the first call that starts elsewhere or runs past the height. A void call sets
        // next back to 0 but does not revive a stopped stream.
        int next = 0;
        bool continuing = true;
        for (const Call& call : item.calls) {
            if (call.count == 0) {
                next = 0;
            } else {
                continuing = continuing && call.first == next && call.first + call.count <= height;
                if (continuing) next = call.first + call.count;
            }
            zelvo_rows rows{};
            rows.first = unsigned(call.first);
            rows.count = unsigned(call.count);
            // For {6, 7} only six rows lie behind this pointer, so the encoder has to turn the
            // call down by its numbers before it reads any pixels.
            rows.pixels = call.count > 0 ? source.at(std::min(call.first, height - 1), 0) : nullptr;
            rows.stride = size_t(width) * 3;
            encoder.rows(rows);
            EXPECT_EQ(encoder.streaming(), continuing) << item.name;
        }
        cli::StreamedPng result;
        // Streaming to the end is not enough: with the last row missing, the call is accepted and
        // streaming() stays true, yet finish must report false.
        EXPECT_EQ(encoder.finish(&result), item.streamed) << item.name;
        EXPECT_FALSE(encoder.streaming());
        if (item.streamed) {
            EXPECT_EQ(result.file, encodedAtTheEnd(source)) << item.name;
        }
    }
}

TEST(RowEncoderTest, StopAndFinishCanComeInAnyOrder) {
    const host::Image image = noise(10, 10, 3, 1);
    {
        cli::RowEncoder encoder(10, 10, 3, false);
        encoder.stop();
        encoder.stop();
        cli::StreamedPng result;
        EXPECT_FALSE(encoder.finish(&result));
    }
    {
        cli::RowEncoder encoder(10, 10, 3, true);  // dropped mid-way
        zelvo_rows rows{};
        rows.count = 3;
        rows.pixels = image.pixels.data();
        rows.stride = 30;
        // The encoder goes out of scope with 3 of 10 rows handed and neither stop nor finish
        // called, so its destructor has to end the work alone. rows.first is 0 from the
        // initialiser.
        encoder.rows(rows);
    }
    {
        cli::RowEncoder encoder(10, 10, 3, false);  // finished twice
        handRows(&encoder, image, 4);
        cli::StreamedPng result;
        EXPECT_TRUE(encoder.finish(&result));
        EXPECT_FALSE(encoder.finish(&result));
    }
    cli::RowEncoder encoder(0, 0, 3, false);
    EXPECT_FALSE(encoder.streaming()) << "nothing to stream";
}

// --- with the module and the host ----------------------------------------

std::vector<uint8_t> ditheredBlock(int colors) {
    // Fields not set here keep their defaults. With 16 colours the block has to match the tool's
    // -n 16 --dither 100, because the files of both runs are compared byte for byte.
    std::vector<uint8_t> block = defaultBlock();
    setField(&block, offsetof(FilterParameters, numberOfColors), int16_t(colors));
    setField(&block, offsetof(FilterParameters, errorDiffusion), 1);
    setField(&block, offsetof(FilterParameters, diffusionStrength), 100);
    return block;
}

// Members are destroyed in reverse order, so the host goes first, while the module whose entry
// point and memory it was given still exists. Swapping the two would turn that round. If loading
// fails, host stays null, which callers must test.
struct ModuleRun {
    std::unique_ptr<host::PluginModule> module;
    std::unique_ptr<host::Host> host;
};

ModuleRun prepareRun(const host::Image& image, const std::vector<uint8_t>& block) {
    ModuleRun run;
    std::string error;
    run.module = host::PluginModule::load(ZELVO_MODULE_PATH, &error);
    if (!run.module) {
        ADD_FAILURE() << error;
        return run;
    }
    // RTLD_NOLOAD loads nothing and only finds a library already in the process, so this has to
    // follow load. RTLD_NODELETE then keeps the module mapped even after its last handle is
    // closed, and the returned handle is not needed.
    dlopen(ZELVO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    run.host.reset(new host::Host(run.module->entry()));
    run.host->pluginMemory = run.module->globalMemory();
    run.host->setImage(image);
    run.host->setParameterBytes(block);
    return run;
}

TEST(RowEncoderTest, HostCallsTheHooksAroundEveryCopyOfAnOutputRectangle) {
    const host::Image input = manyColors(37, 23);
    // The order is top, left, bottom, right: the first covers the 37 x 23 image whole, the second
    // 15 rows of 27 columns, giving 46 and 30 events.
    for (Rect16 filterRect : {Rect16{0, 0, 23, 37}, Rect16{5, 3, 20, 30}}) {
        ModuleRun run = prepareRun(input, ditheredBlock(8));
        ASSERT_TRUE(run.host);
        host::Host& host = *run.host;
        host.filterRect = filterRect;
        struct Event {
            bool before;
            Rect16 rect;
            std::vector<uint8_t> rows;
        };
        std::vector<Event> events;
        auto rowsOf = [&](const Rect16& rect) {
            std::vector<uint8_t> rows;
            for (int row = rect.top; row < rect.bottom; ++row)
                rows.insert(rows.end(), host.image.at(row, rect.left),
                            host.image.at(row, rect.left) + (rect.right - rect.left) * 3);
            return rows;
        };
        host.beforeStore = [&](const Rect16& rect) { events.push_back({true, rect, rowsOf(rect)}); };
        host.afterStore = [&](const Rect16& rect) { events.push_back({false, rect, rowsOf(rect)}); };
        ASSERT_EQ(host.runFilter(), 0);
        const host::Image result = host.image;
        // Each row of the rectangle once, in order, before and after its copy.
        ASSERT_EQ(events.size(), size_t(2 * (filterRect.bottom - filterRect.top)));
        for (size_t index = 0; index < events.size(); ++index) {
            const Event& event = events[index];
            const int16_t row = int16_t(filterRect.top + int(index / 2));
            EXPECT_EQ(event.before, index % 2 == 0);
            EXPECT_EQ(event.rect.top, row);
            EXPECT_EQ(event.rect.bottom, row + 1);
            EXPECT_EQ(event.rect.left, filterRect.left);
            EXPECT_EQ(event.rect.right, filterRect.right);
            std::vector<uint8_t> inputRows, resultRows;
            for (int column = filterRect.left; column < filterRect.right; ++column)
                for (int plane = 0; plane < 3; ++plane) {
                    inputRows.push_back(input.at(row, column)[plane]);
                    resultRows.push_back(result.at(row, column)[plane]);
                }
            EXPECT_EQ(event.rows, event.before ? inputRows : resultRows) << index;
        }
        // Had the filter changed nothing, the before and after bytes would agree and the
        // comparisons above could not tell the two hooks apart.
        EXPECT_NE(input.pixels, result.pixels);
    }
}

// The tool's files for a dithered run, streamed or not, equal the module's
// result encoded at the end.
class StreamedToolRunTest : public CliTest {};

TEST_F(StreamedToolRunTest, DitheredRunsWriteTheFilesOfTheResultEncodedAtTheEnd) {
    const struct {
        const char* name;
        host::Image input;
        std::vector<std::string> options;
        Rect16 filterRect;  // empty: the whole image
    } cases[] = {
        {"RGB", manyColors(64, 48), {"--rgb"}, {0, 0, 0, 0}},
        {"indexed", manyColors(64, 48), {"--indexed"}, {0, 0, 0, 0}},
        {"palette by default", manyColors(64, 48), {}, {0, 0, 0, 0}},
        {"RGBA", manyColors(40, 30, 4), {"--rgb"}, {0, 0, 0, 0}},
        {"rows from 5 (not streamed)", manyColors(64, 48), {"--rgb", "--rect", "5,0,48,64"},
         {5, 0, 48, 64}},
        {"part of the width (not streamed)", manyColors(64, 48),
         {"--rgb", "--rect", "0,0,48,60"}, {0, 0, 48, 60}},
        {"indexed, part of the width (not streamed)", drawn(64, 48, 3, 40, 9, false),
         {"--indexed", "--rect", "0,0,48,60"}, {0, 0, 48, 60}},
    };
    for (const auto& item : cases) {
        const bool indexed = std::find(item.options.begin(), item.options.end(), "--rgb") ==
                             item.options.end();
        ModuleRun module = prepareRun(item.input, ditheredBlock(16));
        ASSERT_TRUE(module.host);
        // bottom = 0 marks an empty rectangle, and the host's own value stays. Otherwise the
        // numbers must equal those given after --rect, in the same order.
        if (item.filterRect.bottom != 0) module.host->filterRect = item.filterRect;
        ASSERT_EQ(module.host->runFilter(), 0);
        std::vector<uint8_t> expected;
        std::string error;
        int entries = 0;
        // The indexed case with a rectangle starts from at most 40 colours: the columns left alone
        // can keep those, the 16 new ones come on top, and 56 still fit a palette.
        if (indexed)
            ASSERT_TRUE(cli::encodeIndexedPng(module.host->image, &expected, &entries, &error));
        else
            ASSERT_TRUE(cli::encodePng(module.host->image, &expected, &error));

        writeRgbPng(path("in.png"), item.input);
        std::vector<std::string> arguments{"-n", "16", "--dither", "100"};
        arguments.insert(arguments.end(), item.options.begin(), item.options.end());
        arguments.insert(arguments.end(), {path("in.png"), path("out.png")});
        ToolRun tool = run(arguments);
        ASSERT_EQ(tool.status, 0) << item.name << ": " << tool.err;
        EXPECT_EQ(readBytes(path("out.png")), expected) << item.name;
    }
}

TEST_F(StreamedToolRunTest, TooManyColourAndAlphaPairsForAPaletteGiveTheRgbaFile) {
    // Alphas pass through the filter untouched: more than 256 pairs remain.
    // A palette asked for by name says why it is not there; the default
    // palette PNG falls back without a word.
    const host::Image input = manyColors(40, 30, 4);
    writeRgbPng(path("in.png"), input);
    for (const char* dither : {"0", "100"}) {
        ASSERT_EQ(run({"-n", "16", "--dither", dither, "--rgb", path("in.png"), path("rgba.png")})
                      .status,
                  0);
        ToolRun named = run({"-n", "16", "--dither", dither, "--indexed", path("in.png"),
                             path("out.png")});
        ASSERT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.err, "zelvocolor: cannot write an indexed PNG (more than 256 distinct "
                             "colour and alpha pairs); writing RGBA instead\n");
        EXPECT_EQ(readBytes(path("out.png")), readBytes(path("rgba.png"))) << dither;
        EXPECT_EQ(readPng(path("out.png")).colorType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        ToolRun byDefault = run({"-n", "16", "--dither", dither, path("in.png"), path("out.png")});
        ASSERT_EQ(byDefault.status, 0) << byDefault.err;
        EXPECT_EQ(byDefault.err, "");
        EXPECT_EQ(readBytes(path("out.png")), readBytes(path("rgba.png"))) << dither;
    }
}

// The thread probe's status under a resource limit: 0 when a thread starts, 3 when none can.
int probeThreadsUnderLimit(int resource, rlim_t value) {
    pid_t child = fork();
    if (child == 0) {
        // Set in the child, so the test's own limits stay as they are. Both the soft and the hard
        // limit are replaced, and execv passes them on to the probe.
        rlimit limit{value, value};
        setrlimit(resource, &limit);
        char* argv[] = {const_cast<char*>(THREAD_PROBE_PATH), nullptr};
        // glibc takes the default size of a thread's stack from RLIMIT_STACK when a program
        // starts, so the limit counts for a freshly executed program and not for threads started
        // in the forked copy.
        execv(argv[0], argv);
        // Reached only if execv fails. _exit skips the exit handlers and buffered output inherited
        // from the test process, which would otherwise run or appear twice.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A probe killed by a signal gives 128 plus the signal's number, 139 for SIGSEGV on Linux, so
    // it cannot be taken for 0 or 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StreamedToolRunTest, WithoutASecondThreadTheFileIsEncodedAtTheEnd) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start under the stack limit";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // Compilers without __has_feature cannot parse the inner condition, so it needs a block of its
    // own rather than an && in the line above.
    GTEST_SKIP() << "the thread sanitizer cannot start under the stack limit";
#endif
#endif
    // A stack limit no thread's stack fits in: every thread fails to start,
    // or else this test would show nothing.
    ASSERT_EQ(probeThreadsUnderLimit(RLIMIT_STACK, rlim_t(1) << 62), 3)
        << "a thread starts under this stack limit here";
    const host::Image input = manyColors(64, 48);
    writeRgbPng(path("in.png"), input);
    for (const char* indexed : {"--indexed", "--rgb"}) {
        ASSERT_EQ(run({"-n", "16", "--dither", "100", indexed, path("in.png"), path("two.png")})
                      .status,
                  0);
        // Uses the same limit as the probe, as the probe's answer says nothing about another
        // value. The tool must still exit with 0 and write the same bytes as the run without the
        // limit.
        EXPECT_EQ(runLimited({"-n", "16", "--dither", "100", indexed, path("in.png"),
                              path("one.png")},
                             RLIMIT_STACK, rlim_t(1) << 62),
                  0);
        EXPECT_EQ(readBytes(path("one.png")), readBytes(path("two.png"))) << indexed;
    }
}
}  // namespace
