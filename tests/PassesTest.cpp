/*
 * Checks the adjustment pass, the output pass and the nearest-entry search against results worked
 * out beforehand. The fixture calls the run's stages directly on a PluginState of its own: the
 * analysis and the count fill the means, the palette stage fills the state's buffers, the
 * adjustment turns these into final colours and fixed marks, and the output pass reads the result.
 * The order matters, because a later stage works on what the earlier ones left in the shared
 * state. The adjustment tests skip the analysis and write the palette, map, planes and histogram
 * themselves.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "NearestPaletteEntry.h"
#include "OutputReference.h"
#include "TestSupport.h"
#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/WorkingSettings.h"
#include "passes/Adjustment.h"
#include "passes/Analysis.h"
#include "passes/Output.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/Run.h"
#include "plugin/RunServices.h"

using namespace testing_support;

namespace {

// Drives the run's stages one by one, so a test can look at the palette and
// the map between the adjustment and the output pass.
class PassesTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        prepareParameters();
        // Without buffer procs the work memory comes from global allocations, the ones
        // failGlobalAllocation counts and refuses; the memory failure test below depends on this.
        host.bufferProcs = host::BufferProcsOffer::none;
    }

    void TearDown() override {
        // The state belongs to the fixture and not to a Start that frees its own memory, so the
        // buffers must go here, while the host is still set up.
        releaseRunBuffers(&state);
        PluginTest::TearDown();
    }

    FilterParameters& block() { return *parametersIn(host); }

    // Everything a Start does up to the end of the adjustment pass.
    void runUpToAdjustment() {
        // The state has to be bound to the host before the run is built on it. The record then
        // gets planes 0 to 2, the three colour channels, and the columns of the selection.
        bindState(host, &state);
        FilterRecord& record = host.record();
        record.inLoPlane = record.outLoPlane = 0;
        record.inHiPlane = record.outHiPlane = 2;
        record.inRect.left = record.filterRect.left;
        record.inRect.right = record.filterRect.right;
        // emplace destroys the run of an earlier call and builds a new one, so a test can come
        // through here once per case.
        run.emplace(&state);
        // A failed ASSERT leaves this helper but not the test that called it, so look at the first
        // reported failure when several follow each other.
        ASSERT_EQ(runSetUp(*run), 0);
        CensusVerdict census;
        PassContext passes = run->passes();
        ASSERT_EQ(analyseImage(passes, &census, &means), 0);
        // The image needs more colours than the block asks for. With fewer the census gives
        // another verdict, and there is no palette to adjust.
        ASSERT_EQ(census, CensusVerdict::reduce);
        ASSERT_EQ(countCells(passes, &means), 0);
        ASSERT_EQ(buildPaletteStage(*run), 0);
        ASSERT_EQ(adjustPalette(passes, means, &adjustment), 0);
    }

    // The output pass, then the host takes the last row.
    void runOutput() {
        PassContext passes = run->passes();
        ASSERT_EQ(writeOutput(passes, &adjustment), 0);
        host.call(filterSelectorContinue);
    }

    // The adjustment pass alone, on the run's context.
    int16_t adjust() {
        PassContext passes = run->passes();
        return adjustPalette(passes, means, &adjustment);
    }

    PluginState state{};
    // Optional because the run can be built only after the state is bound, which happens inside a
    // test and not when the fixture is constructed.
    std::optional<FilterRun> run;
    InputMeans means{};
    PaletteAdjustment adjustment{};
};

// The output test's image: integer formulas, the same in the reference.
host::Image formulaImage(int width, int height, int seed) {
    // The seed shifts the channels by different amounts. The 9 × 1 case has seed 9 × 31 + 1 = 280,
    // so its pixel (0, 0) is (1960, 320, 930) modulo 256 = (168, 64, 162). A change here must be
    // made in the reference too, or the stored indices no longer fit.
    host::Image image(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.at(y, x);
            p[0] = uint8_t((x * 53 + y * 29 + seed * 7) % 256);
            p[1] = uint8_t((x * 17 + y * 71 + 40 + seed) % 256);
            p[2] = uint8_t((x * y * 7 + 90 + seed * 3) % 256);
        }
    return image;
}

// The output pass against an independent reference (tests/reference/
// output_reference.py, which holds the same table of cases): the palette
// (colours from integer formulas), the fixed mark of entry 1 and the map are
// set by hand after the adjustment pass, so
// that the expected indices depend on nothing but the image, the rectangle,
// the strength and the colour model's definitions.
TEST_F(PassesTest, OutputMatchesTheIndependentReferenceForEveryShapeAndStrength) {
    // The rectangle's order is top, left, bottom, right, with the last two exclusive: {2, 3, 9,
    // 11} covers rows 2 to 8 and columns 3 to 10, 56 pixels.
    struct Case {
        int width, height;
        Rect16 rect;
        bool diffusion;
        int strength;
        int entries;
        const char* photograph = nullptr;  // instead of the formula image
    } cases[] = {
        {9, 1, {0, 0, 1, 9}, true, 75, 4},      // one row: only the right-hand share
        {1, 9, {0, 0, 9, 1}, true, 75, 4},      // one column: only the down share
        {12, 10, {0, 0, 10, 12}, true, 100, 4},
        {12, 10, {2, 3, 9, 11}, true, -60, 4},  // a selection, negative strength
        {12, 10, {0, 0, 10, 12}, true, 0, 4},   // no error carried, cells still filled
        {12, 10, {0, 0, 10, 12}, false, 0, 4},
        {12, 10, {1, 1, 9, 9}, false, 0, 4},
        {16, 12, {0, 0, 12, 16}, true, 33, 4},
        {96, 64, {0, 0, 64, 96}, true, 100, 4},  // larger: roundings have room to matter
        {96, 64, {0, 0, 64, 96}, true, 90, 16},
        {80, 60, {5, 7, 55, 71}, true, 75, 16},
        {200, 150, {0, 0, 150, 200}, true, 100, 16},
        {451, 300, {0, 0, 300, 451}, true, 100, 16, "chelsea.png"},
    };
    static_assert(std::size(cases) == std::size(output_reference::indices), "one result per case");
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " strength " +
                     std::to_string(c.strength) + (c.diffusion ? " diffusion" : "") + ", " +
                     std::to_string(c.entries) + " entries");
        platform::resetTestState();
        host.setImage(c.photograph != nullptr
                          ? samplePhoto(c.photograph)
                          : formulaImage(c.width, c.height, c.width * 31 + c.height));
        host.filterRect = c.rect;
        block().numberOfColors = int16_t(c.entries);
        block().errorDiffusion = c.diffusion ? 1 : 0;
        block().diffusionStrength = int16_t(c.strength);
        runUpToAdjustment();
        // Sixteen is the largest entry count in the table; a case with more needs a larger array
        // and more index characters below.
        uint8_t colours[16][3];
        for (int i = 0; i < c.entries; ++i) {
            // The factors are odd, so the entries differ in every channel and an output pixel can
            // match one entry at most. Entry 1 is (67, 113, 171).
            colours[i][0] = state.buffers.palette.R[i] = uint8_t((i * 47 + 20) % 256);
            colours[i][1] = state.buffers.palette.G[i] = uint8_t((i * 83 + 30) % 256);
            colours[i][2] = state.buffers.palette.B[i] = uint8_t((i * 131 + 40) % 256);
            adjustment.fixed[i] = i == 1 ? 1 : 0;
        }
        uint8_t* map = cellsOf(state.buffers.paletteMap);
        for (int L = 0; L < cellsL; ++L)
            for (int a = 0; a < cellsA; ++a)
                for (int b = 0; b < cellsB; ++b) {
                    // The modulus is two above the entry count and the two surplus values fall
                    // back to 0, so entry 0 gets extra cells. With 4 entries, cell (1, 1, 1) gives
                    // 9 % 6 = 3 and keeps entry 3, while cell (1, 0, 0) gives 5 and becomes 0.
                    const int v = (5 * L + 3 * a + b) % (c.entries + 2);
                    map[flatCellIndex(L, a, b)] = uint8_t(v < c.entries ? v : 0);
                }
        runOutput();
        std::string indices;
        for (int y = c.rect.top; y < c.rect.bottom; ++y)
            for (int x = c.rect.left; x < c.rect.right; ++x) {
                const uint8_t* p = host.image.at(y, x);
                // The question mark stays if the output holds a colour outside the palette, which
                // makes the comparison with the reference fail.
                char index = '?';
                for (int i = 0; i < c.entries; ++i)
                    if (std::memcmp(p, colours[i], 3) == 0) index = "0123456789abcdef"[i];
                indices += index;
            }
        // The 16 × 12 case has 192 characters and is compared as text; 96 × 64 has 6144 and is
        // compared by digest. The digest depends on the order of the characters, and its unsigned
        // product wraps at 64 bits by design.
        if (indices.size() > 200) {  // compared by digest, as the reference stores it
            uint64_t digest = 14695981039346656037ull;
            for (char ch : indices) digest = (digest ^ uint8_t(ch)) * 1099511628211ull;
            // Sixteen hexadecimal digits, with leading zeros, and the terminator.
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
            indices = hex;
        }
        EXPECT_EQ(indices, output_reference::indices[n]);
        // The next case sets up a new run on the same state, so this one's buffers must be gone by
        // then.
        releaseRunBuffers(&state);
    }
}

// With diffusion off, the output pass finds a pixel's cell in the planes kept from the analysis.
// It still advances once per row to deliver output, but with an empty input rectangle.
TEST_F(PassesTest, WithoutDiffusionAndWithPlanesNoInputIsRequested) {
    runUpToAdjustment();
    // Forgets the requests of the earlier passes, which did read the image.
    host.inRequests.clear();
    runOutput();
    for (const Rect16& request : host.inRequests) {
        EXPECT_EQ(request.left, 0);
        EXPECT_EQ(request.right, 0);
        EXPECT_EQ(request.top, 0);
    }
    EXPECT_EQ(host.inRequests.size(), size_t(host.image.height));
}

TEST_F(PassesTest, OutputPassWithoutDiffusionMemoryFailsCleanly) {
    block().errorDiffusion = 1;
    block().diffusionStrength = 50;
    // A copy from before the run, to show at the end that no failed attempt wrote a pixel.
    const host::Image input = host.image;
    runUpToAdjustment();
    for (int failing = 1; failing <= 3; ++failing) {  // row table, error rows, palette Lab
        // Counted afresh in each round, before the refusal is armed: blocks that writeOutput
        // obtained ahead of the refused one must be freed again.
        int blocks = platform::liveGlobalBlocks();
        platform::failGlobalAllocation(failing);
        host.advanceCalls = 0;
        PassContext passes = run->passes();
        EXPECT_EQ(writeOutput(passes, &adjustment), memFullErr);
        EXPECT_EQ(platform::liveGlobalBlocks(), blocks);
        EXPECT_EQ(host.advanceCalls, 0) << "no row processed";
        // Clears the error of this round so that the next one starts from a state without a
        // failure.
        state.result = 0;
    }
    EXPECT_EQ(host.image.pixels, input.pixels);
}

// The distances quoted in the table are the largest of 4 × |ΔL|, |Δa| and |Δb|. For (60, 30, 0)
// entry 0 gives max(40, 30, 0) = 40 and entry 3 gives max(80, 25, 5) = 80. Index 0 is also the
// answer when nothing is found, so a caller cannot tell that from a real hit on entry 0.
TEST(NearestEntryTest, SearchRulesAsTable) {
    float L[] = {50, 10, 10, 80};
    float A[] = {0, 0, 0, 5};
    float B[] = {0, 0, 0, 5};
    float* entries[3] = {L, A, B};
    struct Case {
        int N;
        double L, a, b;
        int expected;
        const char* why;
    } cases[] = {
        {4, 10, 0, 0, 1, "exact hit at entry 1 wins over the equal entry 2"},
        {4, 12, 0, 0, 1, "ties keep the earlier entry"},
        {4, 60, 30, 0, 0, "L counts four times: 40 from entry 0 beats 80 from entry 3"},
        {4, 500, 0, 0, 3, "far from every entry: still the nearest (1680 from entry 3, 1800 from entry 0)"},
        {4, INFINITY, 0, 0, 0, "an infinite value finds nothing"},
        {0, 10, 0, 0, 0, "no entries"},
        {4, NAN, 0, 0, 0, "not a number finds nothing"},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestPaletteEntry(entries, c.N, c.L, c.a, c.b), c.expected) << c.why;
}

// --- palette adjustment ----------------------------------------------------

// A state with a palette of `colours`, a map sending cell (i, 0, 0) to entry i,
// and planes (counted into the histogram) that make pixel k of the image use
// entry pixels[k].
class AdjustmentTest : public PassesTest {
protected:
    // Parameters must be set before this call, because the colour model and the palette's size are
    // taken from the block here. The means are not touched, so a test may set them afterwards.
    void prepare(const std::vector<uint32_t>& colors, const std::vector<int>& pixels) {
        // A test may prepare twice; the buffers of the first time are released before the pointers
        // are overwritten.
        releaseRunBuffers(&state);
        host.setImage(syntheticImage(int(pixels.size()), 1));
        bindState(host, &state);
        host.record().inRect = {0, 0, 0, int16_t(pixels.size())};
        run.emplace(&state);
        // runSetUp is not called on this path, so the model has to be assigned by hand.
        run->model = colorModelFor(&block());
        RunServices& services = run->services;
        state.buffers.paletteMap = createPaletteMap(services);
        // Room for 256 entries per channel, though the channels lie only count bytes apart: with 4
        // colours R starts at 0, G at 4 and B at 8. Entries without a given colour stay black
        // because the buffer is cleared.
        auto* bytes = static_cast<uint8_t*>(allocateClearedBuffer(&state, 3 * 256));
        const int count = run->model.settings.colorCount;
        state.buffers.palette = {count, bytes, bytes + count, bytes + 2 * count};
        for (size_t i = 0; i < colors.size(); ++i) {
            state.buffers.palette.R[i] = uint8_t(colors[i] >> 16);
            state.buffers.palette.G[i] = uint8_t(colors[i] >> 8);
            state.buffers.palette.B[i] = uint8_t(colors[i]);
            state.buffers.paletteMap[i][0][0] = uint8_t(i);
        }
        // The second and third planes keep their zeros, so pixel k lies in cell (pixels[k], 0, 0),
        // the one the map sends to that entry.
        for (uint8_t*& plane : state.buffers.cellPlanes)
            plane = static_cast<uint8_t*>(allocateClearedBuffer(&state, uint32_t(pixels.size())));
        for (size_t k = 0; k < pixels.size(); ++k) state.buffers.cellPlanes[0][k] = uint8_t(pixels[k]);
        // Pass 2's count of the planes' cells.
        state.buffers.histogram = createHistogram(services);
        for (int pixel : pixels) ++state.buffers.histogram[pixel][0][0];
    }

    // Packs an entry as 0xRRGGBB, the form in which the tests write their colours.
    uint32_t entry(int i) const {
        return uint32_t(state.buffers.palette.R[i]) << 16 | uint32_t(state.buffers.palette.G[i]) << 8 | state.buffers.palette.B[i];
    }
};

TEST_F(AdjustmentTest, SetPointsForceDarkAndLightEntriesToFixedGreys) {
    block().numberOfColors = 4;
    // With compensation on, the free grey would move: the mapped mean is 401 / 5 = 80.2 against an
    // input mean of 100, which would lift 128 to 159.
    block().flags = uint16_t(block().flags & ~flagCompensate);
    prepare({0x000000, 0xFFFFFF, 0x808080, 0x0A0A0A}, {0, 0, 1, 2, 3});
    means.levels[0] = means.levels[1] = means.levels[2] = 100;
    ASSERT_EQ(adjust(), 0);
    EXPECT_EQ(entry(0), 0x080808u) << "black becomes the dark set point";
    EXPECT_EQ(entry(1), 0xF7F7F7u) << "white becomes the light set point";
    EXPECT_EQ(entry(2), 0x808080u);
    EXPECT_EQ(entry(3), 0x080808u) << "level 10 lies below the luma threshold 16";
    const uint8_t fixed[4] = {1, 1, 0, 1};
    EXPECT_EQ(std::memcmp(adjustment.fixed, fixed, 4), 0) << "still fixed after its second pixel";
    // Entry 0 is used by two pixels. The first adds 0 and turns the entry into 8, the second adds
    // that 8, so the sum is 401.
    EXPECT_EQ(adjustment.mappedSums[0], uint64_t(0 + 8 + 255 + 128 + 10)) << "colour before each test";
}

TEST_F(AdjustmentTest, ThresholdExactlyAtTheLumaCountsAsReached) {
    block().numberOfColors = 2;
    block().lumaLower = 0;  // black's luma 0 meets 0.996 × 0 exactly
    // A dark set point of 0 leaves black as it is, so the fixed mark is the one sign that the
    // threshold was met.
    block().darkSetPoint = 0;
    block().flags = uint16_t(block().flags & ~flagCompensate);
    prepare({0x000000, 0x808080}, {0, 1});
    ASSERT_EQ(adjust(), 0);
    EXPECT_EQ(adjustment.fixed[0], 1);
    EXPECT_EQ(adjustment.fixed[1], 0);
}

TEST_F(AdjustmentTest, SkippedRowsStillGetGammaCorrection) {
    block().numberOfColors = 3;
    block().inputGamma100 = 200;
    block().flags = uint16_t(block().flags | flagSkipAdjustmentRows);
    prepare({0x000000, 0x80FF10, 0xFFFFFF}, {0, 1, 2});
    ASSERT_EQ(adjust(), 0);
    // No row is visited, so nothing is summed; the gamma step works on the palette alone and still
    // runs. Blue shows the rounding: 16 × 16 / 255 is just above 1 and becomes 1.
    EXPECT_EQ(adjustment.mappedSums[0] + adjustment.mappedSums[1] + adjustment.mappedSums[2], 0u);
    EXPECT_EQ(entry(0), 0x000000u) << "no set-point grey";
    EXPECT_EQ(entry(1), 0x40FF01u) << "gamma 2: 128 becomes 64, 255 stays";
    EXPECT_EQ(entry(2), 0xFFFFFFu);
}

TEST_F(AdjustmentTest, CompensationScalesFreeEntriesOnlyAndNeverPasses255) {
    block().numberOfColors = 3;
    prepare({0x000000, 0x604020, 0xF0F0F0}, {0, 1, 1, 1, 2});
    // Input means far above the mapped ones.
    means.levels[0] = 250;
    means.levels[1] = 60;
    means.levels[2] = 40;
    ASSERT_EQ(adjust(), 0);
    // Sums of the colours before each pixel's test: R 0 + 3×96 + 240, G 0 + 3×64 + 240,
    // B 0 + 3×32 + 240, over 5 pixels.
    const double kR = float(250 / double(float(528 / 5.0)));
    // The casts follow the narrowing of the mean and of the ratio to float. The ratios are about
    // 2.367, 0.694 and 0.595, which turn (96, 64, 32) into (227, 44, 19).
    const double kG = float(60 / double(float(432 / 5.0)));
    const double kB = float(40 / double(float(336 / 5.0)));
    EXPECT_EQ(entry(0), 0x080808u) << "fixed entries are not compensated";
    EXPECT_EQ(entry(2), 0xF7F7F7u);
    EXPECT_EQ(state.buffers.palette.R[1], std::min(255, int(96 * kR)));
    EXPECT_EQ(state.buffers.palette.R[1], 227);
    EXPECT_EQ(state.buffers.palette.G[1], int(64 * kG));
    EXPECT_EQ(state.buffers.palette.B[1], int(32 * kB));
    // A single free entry, so the mapped means are its own channels 255, 128 and 0. Green becomes
    // 128 × 255 / 128 = 255, and blue has no usable divisor.
    prepare({0xFF8000}, {0});
    means.levels[0] = 255;
    means.levels[1] = 255;
    means.levels[2] = 0;
    ASSERT_EQ(adjust(), 0);
    EXPECT_EQ(entry(0), 0xFFFF00u) << "ratio above 1 held at 255; mapped mean 0 left alone";
}

TEST_F(AdjustmentTest, AbortStopsBeforeTheEndStep) {
    block().numberOfColors = 2;
    block().inputGamma100 = 200;
    prepare({0x808080, 0x202020}, {0, 0, 0});
    // Makes the very next abort question answer yes. The image has one row, so the pass is stopped
    // in it; gamma 2 would otherwise have turned 0x80 into 0x40.
    host.abortAtCall = host.abortCalls + 1;
    EXPECT_EQ(adjust(), userCanceledErr);
    EXPECT_EQ(entry(0), 0x808080u) << "no gamma correction after an abort";
}

TEST_F(AdjustmentTest, ForeignSetPointsAreHeldToBytes) {
    block().numberOfColors = 2;
    // Both values lie outside a byte. Cut to 8 bits they would become 216 and 132; held to the
    // range they are 0 and 255.
    block().darkSetPoint = -40;
    block().lightSetPoint = 900;
    block().flags = uint16_t(block().flags & ~flagCompensate);
    prepare({0x000000, 0xFFFFFF}, {0, 1});
    ASSERT_EQ(adjust(), 0);
    EXPECT_EQ(entry(0), 0x000000u);
    EXPECT_EQ(entry(1), 0xFFFFFFu);
}

}  // namespace
