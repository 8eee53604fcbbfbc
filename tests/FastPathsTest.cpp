// The analysis passes have fast forms: the distinct colours conditioned once
// (the colour index), the conditioning cache with or without the Lab buffer,
// and the pixel work shared among workers, whose totals are merged in a fixed
// order. Every form must give the output of the straightforward run, which
// conditions every pixel of the host's rows in every pass. The allocations of
// the fast forms are refused to reach the others; pinning the test to one
// processor gives a single worker.
#include <functional>
#include <string>
#include <vector>

#include "OneCore.h"
#include "TestSupport.h"
#include "passes/ColorIndex.h"
#include "passes/ConditioningCache.h"
#include "passes/RowPlanes.h"
#include "plugin/RowLoop.h"

using namespace testing_support;

namespace {

struct Form {
    const char* name;
    bool index, labBuffer, cache, planes, oneCore;
    bool diffusionValues = true;  // with the index, what diffusion reads per colour
};

const Form forms[] = {
    {"colour index, workers", true, false, true, true, false},
    {"colour index, one worker", true, false, true, true, true},
    {"colour index without diffusion values", true, false, true, true, false, false},
    {"cache and Lab buffer, workers", false, true, true, true, false},
    {"cache and Lab buffer, one worker", false, true, true, true, true},
    {"cache without Lab buffer, workers", false, false, true, true, false},
    {"planes alone, workers", false, false, false, true, false},
    {"cache alone (no planes)", false, false, true, false, false},
};

size_t distinctColors(const host::Image& image) {
    std::vector<bool> seen(size_t(1) << 24);
    size_t count = 0;
    for (size_t k = 0; k + 2 < image.pixels.size(); k += size_t(image.planes)) {
        const size_t color = size_t(image.pixels[k]) << 16 | size_t(image.pixels[k + 1]) << 8 | image.pixels[k + 2];
        if (!seen[color]) ++count;
        seen[color] = true;
    }
    return count;
}

struct Settings {
    const char* name;
    int16_t colors;
    uint16_t shading;
    int16_t diffusion;  // strength, 0 = off
    int16_t inputGamma;
    bool standardCie;
};

const Settings settings[] = {
    {"defaults", 256, 2, 0, 100, false},
    {"16 colours, high shading, diffusion 80", 16, 0, 80, 100, false},
    {"64 colours, medium shading, input gamma 2.20, diffusion -50", 64, 1, -50, 220, false},
    {"standard CIE, 100 colours, high shading", 100, 0, 0, 100, true},
};

// Runs Start with the form's allocations refused; `indexUsed` tells whether
// the colour index was made, `inputRows` how many rows the passes asked for.
host::Image reduce(const host::Image& image, const Settings& setting, const Form* form, bool* indexUsed,
                   int* inputRows = nullptr,
                   const std::function<void(FilterParameters*)>& tweak = nullptr) {
    platform::resetTestState();
    RecordingHost host(ENTRYPOINT);
    host.bufferProcs = host::BufferProcsOffer::none;
    host.setImage(image);
    host.call(filterSelectorParameters);
    FilterParameters* block = parametersIn(host);
    block->dialogPending = 0;
    block->numberOfColors = setting.colors;
    block->flags = uint16_t((block->flags & ~flagShadingMask) | setting.shading);
    if (setting.standardCie) block->flags = uint16_t(block->flags | flagStandardCie);
    block->inputGamma100 = setting.inputGamma;
    if (tweak) tweak(block);
    if (setting.diffusion != 0) {
        block->errorDiffusion = 1;
        block->diffusionStrength = setting.diffusion;
    }
    host.call(filterSelectorPrepare);
    const size_t pixels = size_t(image.width) * size_t(image.height);
    const size_t indexBytes = size_t(colorIndexWords) * sizeof(ColorIndexWord);
    if (form == nullptr || !form->index) platform::failGlobalAllocationsOfSize(indexBytes);
    if (form == nullptr || !form->labBuffer) platform::failGlobalAllocationsOfSize(pixels * 12);
    if (form == nullptr || !form->planes) platform::failGlobalAllocationsOfSize(pixels);
    if (form != nullptr && !form->diffusionValues)
        platform::failGlobalAllocationsOfSize(distinctColors(image) * sizeof(DiffusionValues));
    if (form == nullptr || !form->cache)  // every size a cache can have
        for (uint32_t bits = smallestCacheSetBits; bits <= largestCacheSetBits; ++bits)
            platform::failGlobalAllocationsOfSize(conditioningCacheBytesFor(bits));
    OneCore pinned(form != nullptr && form->oneCore);
    if (form != nullptr && form->oneCore) {
        EXPECT_TRUE(pinned.pinned());
    }
    EXPECT_EQ(host.call(filterSelectorStart), noErr);
    *indexUsed = platform::peakGlobalBytes() >= indexBytes;
    if (inputRows != nullptr) {
        *inputRows = 0;
        for (const Rect16& rect : host.inRequests) *inputRows += rect.bottom - rect.top;
    }
    return host.image;
}

// A photograph with a quarter of the levels: few enough distinct colours for
// the colour index at this size.
host::Image coarse(host::Image image) {
    for (uint8_t& value : image.pixels) value = uint8_t(value & 0xFC);
    return image;
}

TEST(FastPathsTest, EveryFormGivesTheStraightforwardOutput) {
    struct Picture {
        const char* name;
        host::Image image;
        bool indexable;  // few enough distinct colours for the index
        bool indexKept;  // and none with a Lab component of −0, which gives the index up
    } pictures[] = {
        {"coffee", samplePhoto("coffee.png"), true, true},
        {"chelsea", samplePhoto("chelsea.png"), true, true},
        {"coffee, coarse levels", coarse(samplePhoto("coffee.png")), true, true},
        {"synthetic", syntheticImage(97, 61, 3, 11), true, true},
        {"one row", syntheticImage(997, 1, 3, 5), true, true},
        {"one column", syntheticImage(1, 613, 3, 6), true, false},
    };
    for (const Picture& picture : pictures)
        for (const Settings& setting : settings) {
            SCOPED_TRACE(std::string(picture.name) + ", " + setting.name);
            bool indexUsed = false;
            const host::Image expected = reduce(picture.image, setting, nullptr, &indexUsed);
            EXPECT_FALSE(indexUsed);
            EXPECT_NE(expected.pixels, picture.image.pixels);
            for (const Form& form : forms) {
                int inputRows = 0;
                const host::Image output = reduce(picture.image, setting, &form, &indexUsed, &inputRows);
                EXPECT_EQ(output.pixels, expected.pixels) << form.name;
                if (form.index && picture.indexable) {
                    EXPECT_TRUE(indexUsed) << form.name;
                }
                if (form.index && picture.indexKept) {
                    // The output pass reads the planes, with diffusion through the
                    // colour numbers; without their values it asks for the rows.
                    const int passes = setting.diffusion != 0 && !form.diffusionValues ? 4 : 3;
                    EXPECT_EQ(inputRows, passes * picture.image.height) << form.name;
                }
            }
        }
}


// The output pass diffuses in two loops: one over the colour numbers in the
// planes (the index with its diffusion values), one over the host's rows.
// They must round alike in every case, edges included: one column (no
// right-hand share), two columns, one row (no row below), a tiny picture,
// saturated colours whose errors are large, full and least strengths of both
// signs, two colours, and set points that fix entries to greys.
TEST(FastPathsTest, TheTwoDiffusionLoopsAgreeOnEdgeValues) {
    std::vector<uint32_t> saturated;  // 512 colours of the extreme and middle levels
    const uint32_t levels[] = {0, 1, 64, 127, 128, 191, 254, 255};
    for (uint32_t r : levels)
        for (uint32_t g : levels)
            for (uint32_t b : levels) saturated.push_back(r << 16 | g << 8 | b);
    // Fewer colours than pixels: the refused Lab buffer must not have the
    // size of the index's Lab values.
    const std::vector<uint32_t> few(saturated.begin() + 200, saturated.begin() + 320);
    struct Picture {
        const char* name;
        host::Image image;
    } pictures[] = {
        {"saturated colours", paletteImage(41, 29, saturated)},
        {"two columns", paletteImage(2, 71, few)},
        {"one row", paletteImage(301, 1, few)},
        {"three by three", paletteImage(3, 3, {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF})},
        {"photograph", coarse(samplePhoto("chelsea.png"))},
    };
    struct Edge {
        const char* name;
        int16_t colors, strength;
        bool setPoints;
    } edges[] = {
        {"full strength", 16, 100, false},
        {"full negative strength", 16, -100, false},
        {"least strength", 100, 1, false},
        {"two colours, full strength", 2, 100, false},
        {"fixed greys", 8, 90, true},
    };
    const Form& numbered = forms[0];
    const Form& rows = forms[2];
    ASSERT_TRUE(numbered.diffusionValues && !rows.diffusionValues);
    for (const Picture& picture : pictures)
        for (const Edge& edge : edges) {
            SCOPED_TRACE(std::string(picture.name) + ", " + edge.name);
            // No more colours than asked for: the run stops before the output pass.
            if (distinctColors(picture.image) <= size_t(edge.colors)) continue;
            Settings setting = {edge.name, edge.colors, 2, edge.strength, 100, false};
            bool indexUsed = false;
            int numberedRows = 0, hostRows = 0;
            auto tweak = [&edge](FilterParameters* block) {
                if (!edge.setPoints) return;
                block->lumaLower = 64;
                block->darkSetPoint = 60;
                block->lumaUpper = 192;
                block->lightSetPoint = 200;
            };
            const host::Image fromNumbers = reduce(picture.image, setting, &numbered, &indexUsed, &numberedRows, tweak);
            ASSERT_TRUE(indexUsed);
            const host::Image fromRows = reduce(picture.image, setting, &rows, &indexUsed, &hostRows, tweak);
            // The numbered loop reads no rows in the output pass; the other does.
            ASSERT_EQ(numberedRows, 3 * picture.image.height) << "the numbered loop was not taken";
            ASSERT_EQ(hostRows, 4 * picture.image.height);
            EXPECT_EQ(fromNumbers.pixels, fromRows.pixels);
        }
}

// The planes take each pixel's three bytes by its column, whatever the width
// leaves after the four-pixel steps, and nothing beyond the row.
TEST(RowIntoPlanesTest, EachPlaneHoldsItsByteOfEveryPixelForEveryWidth) {
    for (int32_t columns : {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 85}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        std::vector<uint8_t> row(3 * size_t(columns));
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(7 * i + 1);
        std::vector<uint8_t> planes(3 * (size_t(columns) + 1), 0xEE);
        uint8_t *R = planes.data(), *G = R + columns + 1, *B = G + columns + 1;
        rowIntoPlanes(row.data(), columns, R, G, B);
        for (int32_t j = 0; j < columns; ++j) {
            // Pixel j's bytes are 3j, 3j + 1 and 3j + 2 of the row: 21j + 1, + 8, + 15.
            EXPECT_EQ(R[j], uint8_t(21 * j + 1)) << "column " << j;
            EXPECT_EQ(G[j], uint8_t(21 * j + 8)) << "column " << j;
            EXPECT_EQ(B[j], uint8_t(21 * j + 15)) << "column " << j;
        }
        EXPECT_EQ(R[columns], 0xEE);
        EXPECT_EQ(G[columns], 0xEE);
        EXPECT_EQ(B[columns], 0xEE);
    }
}

}  // namespace
