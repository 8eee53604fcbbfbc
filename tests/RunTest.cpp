/*
 * Runs the whole filter through its selectors, as a host does, and checks the result code, the
 * pixels and what is left behind. The RunTest fixture records the image and the number of live
 * global blocks before a test, and expectCleanEnd compares the state after a Start with them.
 * Failures are injected by call number, in the abort question, in advanceState or in an
 * allocation, so these tests depend on the order in which the run makes its calls. The tests at
 * the end feed pseudo-random parameter blocks, rectangles and image sizes to hosts of their own.
 */
#include <algorithm>
#include <cstring>
#include <set>

#include "TestSupport.h"
#include "plugin/PluginState.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

using namespace testing_support;

namespace {

// The row loops index the fixture's image with these, so they have to agree with the size of the
// image it is given.
constexpr int width = 40, height = 30;

class RunTest : public PluginTest {
protected:
    // The block count is taken last, after the parameters exist, so that memory which outlives a
    // run is part of the baseline and does not look like a leak.
    void SetUp() override {
        PluginTest::SetUp();
        prepareParameters();
        original = host.image;
        blocksBefore = platform::liveGlobalBlocks();
    }

    // Everything a Start must leave behind, whatever its outcome.
    void expectCleanEnd() {
        EXPECT_EQ(platform::liveGlobalBlocks(), blocksBefore) << "global work memory left";
        EXPECT_EQ(host.liveHostBuffers(), 0) << "host buffers left";
        // Empty rectangles tell the host that the filter asks for no more data; a rectangle left
        // behind would request another piece of the image.
        const Rect16 empty{0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(&host.record().inRect, &empty, sizeof(empty)), 0);
        EXPECT_EQ(std::memcmp(&host.record().outRect, &empty, sizeof(empty)), 0);
        EXPECT_EQ(platform::lockBalance(host.parameterHandle()), 0) << "handle left locked";
        // The host's data word is a handle to the state block. The block outlives the Start, which
        // is why its pointers can be read here; they must be null, or the next run would find
        // memory that is already gone.
        auto* state = static_cast<PluginState*>(reinterpret_cast<BlockHandle*>(host.dataWord())->block);
        EXPECT_EQ(state->buffers.histogram, nullptr);
        EXPECT_EQ(state->buffers.labBuffer, nullptr);
        EXPECT_EQ(state->buffers.conditioningCache, nullptr);
        EXPECT_EQ(state->buffers.workerCaches, nullptr);
        for (uint8_t* plane : state->buffers.cellPlanes) EXPECT_EQ(plane, nullptr);
    }

    host::Image original;
    int blocksBefore = 0;
};

TEST_F(RunTest, AbortOrHostFailureInAnyPassStopsCleanly) {
    // The finished image of an undisturbed run, needed for the rows that pass 4 has delivered
    // before it is stopped.
    host::Image full;
    {
        host::Host reference(ENTRYPOINT);
        reference.setImage(original);
        reference.call(filterSelectorParameters);
        parametersIn(reference)->dialogPending = 0;
        ASSERT_EQ(reference.runFilter(), noErr);
        full = reference.image;
    }
    blocksBefore = platform::liveGlobalBlocks();  // the reference host's state and block stay
    // The abort test answers yes at a call, the host's own question
    // (abortRequested) turns true there, or advanceState fails there.
    enum Stop { abortAtCall, abortRequested, advanceFailure };
    const char* const stopNames[] = {"abort", "abort requested", "advanceState failure"};
    for (int pass = 1; pass <= 4; ++pass)
        for (Stop stop : {abortAtCall, abortRequested, advanceFailure}) {
            SCOPED_TRACE(std::string(stopNames[stop]) + " in pass " + std::to_string(pass));
            const bool abort = stop != advanceFailure;
            // Box log and injected failures start afresh for each combination. The host's counters
            // are reset as well, since the call numbers below count from the beginning of a Start.
            platform::resetTestState();
            host.setImage(original);
            host.progress.clear();
            host.abortCalls = host.advanceCalls = 0;
            // One abort question and one advance fall on a row, so with 30 rows the fifth call of
            // pass 1 is call 5 and that of pass 4 is call 95.
            const int call = (pass - 1) * height + 5;  // row 4 of the pass
            host.abortAtCall = stop == abortAtCall ? call : 0;
            host.abortRequested = nullptr;
            // The condition stays true from that call on, unlike abortAtCall, which names a single
            // call.
            if (stop == abortRequested)
                host.abortRequested = [this, call] { return host.abortCalls >= call; };
            host.failAdvanceAtCall = stop == advanceFailure ? call : 0;
            host.advanceFailure = -4321;
            // The host's own error code must come back unchanged, while both kinds of abort give
            // the cancel code.
            EXPECT_EQ(host.call(filterSelectorStart), abort ? userCanceledErr : -4321);
            expectCleanEnd();
            EXPECT_TRUE(platform::shownMessageBoxes().empty());
            for (int row = 0; row < height; ++row) {
                // Passes 1 to 3 write nothing. In pass 4 rows 0 to 3 have already reached the host
                // and hold the finished result; row 4 and those below keep the original.
                const auto* expected = (pass == 4 && row < 4 ? full : original).at(row, 0);
                EXPECT_EQ(std::memcmp(host.image.at(row, 0), expected, size_t(width) * 3), 0)
                    << "row " << row;
            }
        }
}

TEST_F(RunTest, FailedHistogramIsReportedAsOutOfMemory) {
    // Sends the allocations to global memory, where the refusal by number takes effect.
    host.bufferProcs = host::BufferProcsOffer::none;
    for (int failing = 1; failing <= 3; ++failing) {  // top, middle, cells
        platform::resetTestState();
        platform::failGlobalAllocation(failing);
        EXPECT_EQ(host.call(filterSelectorStart), memFullErr);
        ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
        EXPECT_EQ(platform::shownMessageBoxes()[0].text, "Out of Memory.");
        // When the second or third table is refused, the ones obtained before it must be freed
        // again.
        expectCleanEnd();
        EXPECT_EQ(host.image.pixels, original.pixels);
    }
}

TEST_F(RunTest, FailedHostAllocationsLaterInTheRunAreReportedOrSurvived) {
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    const host::Image full = host.image;
    // From the 4th host allocation on the host refuses everything (the
    // planes, the palette tables and the boxes): they come from global memory.
    host.setImage(original);
    platform::resetTestState();
    // The first three allocations, the histogram's tables, are still granted. The count goes on
    // from the previous run, hence the sum.
    host.failAllocationAtCall = host.allocationCalls() + 4;
    EXPECT_EQ(host.call(filterSelectorStart), noErr);
    // Shows that the fallback was really used; otherwise equal pixels would prove nothing.
    EXPECT_GT(platform::globalAllocationCount(), 0);
    EXPECT_EQ(host.image.pixels, full.pixels);
    expectCleanEnd();
    // With global memory refusing as well, the run ends as out of memory.
    host.setImage(original);
    platform::resetTestState();
    host.failAllocationAtCall = host.allocationCalls() + 4;
    // Refuses from the first global allocation on, for more calls than a run can make. Missing
    // planes alone do not end a run, as the table of sources below shows, but here the later
    // buffers are refused too.
    platform::failGlobalAllocation(1, 1 << 30);
    EXPECT_EQ(host.call(filterSelectorStart), memFullErr);
    ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::shownMessageBoxes()[0].text, "Out of Memory.");
    EXPECT_EQ(host.image.pixels, original.pixels);
    expectCleanEnd();
}

// A host whose buffer space holds the histogram but not the planes: the
// planes come from global memory, so the run keeps them (and its workers),
// and gives the bytes of a run without buffer procs.
TEST_F(RunTest, HostWithLimitedBufferSpaceKeepsThePlanesAndGivesTheSameBytes) {
    // This first run gives the bytes to compare with; the second, with the host's buffers, shows
    // how much space the histogram takes.
    host.bufferProcs = host::BufferProcsOffer::none;
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    const host::Image withoutProcs = host.image;
    // The histogram's three tables are the run's first three buffers.
    host.setImage(original);
    host.bufferProcs = host::BufferProcsOffer::version2;
    host.bufferEvents.clear();
    ASSERT_EQ(host.call(filterSelectorStart), noErr);
    EXPECT_EQ(host.image.pixels, withoutProcs.pixels);
    int64_t histogramBytes = 0;
    int seen = 0;
    // The counter goes up for allocations alone, because the kind is tested first, so release
    // events in between do not use up one of the three.
    for (const host::BufferEvent& event : host.bufferEvents)
        if (event.kind == host::BufferEvent::allocate && seen++ < 3) histogramBytes += event.size;
    // One byte per pixel, 40 × 30 = 1200 for each of the three planes.
    const size_t planeBytes = size_t(width) * height;

    {
        host::Host limited(ENTRYPOINT);  // a host of its own, for its peak
        limited.setImage(original);
        limited.setParameterBytes(host.parameterBytes());
        // Exactly the size of the histogram: its tables fit, and while they live there is no room
        // for a single plane.
        limited.bufferSpaceLimit = histogramBytes;
        // Prepare comes before the counts are taken, so the state block belongs to the baseline
        // and not to the run.
        ASSERT_EQ(limited.call(filterSelectorPrepare), noErr);  // makes the state block
        platform::resetTestState();
        const size_t liveBefore = platform::liveGlobalBytes();
        const int blocksBefore = platform::liveGlobalBlocks();
        ASSERT_EQ(limited.call(filterSelectorStart), noErr);
        EXPECT_EQ(limited.image.pixels, withoutProcs.pixels);
        EXPECT_EQ(limited.peakHostBufferBytes(), histogramBytes) << "no more than the host's space";
        // The rise over the level before the run must cover three planes, 3600 bytes. It is a
        // lower bound, as other work memory may come from global memory too.
        EXPECT_GE(platform::peakGlobalBytes() - liveBefore, 3 * planeBytes) << "the planes are global";
        EXPECT_EQ(limited.liveHostBuffers(), 0);
        EXPECT_EQ(platform::liveGlobalBlocks(), blocksBefore);
    }
    expectCleanEnd();
}

TEST_F(RunTest, LayerTransparencyIsNeverReadOrWritten) {
    // Four channels, the last being the transparency. The run must stay with planes 0 to 2 in both
    // directions.
    host.setImage(syntheticImage(width, height, 4));
    host::Image layer = host.image;
    ASSERT_EQ(host.runFilter(), noErr);
    for (const Rect16& request : host.inRequests) EXPECT_LE(request.right - request.left, width);
    EXPECT_EQ(host.record().inHiPlane, 2);
    EXPECT_EQ(host.record().outHiPlane, 2);
    // Without this flag a run that wrote nothing at all would pass as well.
    bool changed = false;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            EXPECT_EQ(host.image.at(row, column)[3], layer.at(row, column)[3]);
            changed |= std::memcmp(host.image.at(row, column), layer.at(row, column), 3) != 0;
        }
    EXPECT_TRUE(changed);
}

TEST_F(RunTest, SelectionLeavesEveryPixelOutsideItUntouched) {
    // Top, left, bottom, right: rows 5 to 20 and columns 7 to 32, so 16 rows of 26 pixels.
    host.filterRect = {5, 7, 21, 33};
    parametersIn(host)->numberOfColors = 8;
    ASSERT_EQ(host.runFilter(), noErr);
    std::set<uint32_t> colors;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint8_t* pixel = host.image.at(row, column);
            bool inside = row >= 5 && row < 21 && column >= 7 && column < 33;
            if (inside) {
                colors.insert(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
            } else {
                EXPECT_EQ(std::memcmp(pixel, original.at(row, column), 3), 0);
            }
        }
    // At most the eight colours asked for. The lower bound catches an output that is one flat
    // colour.
    EXPECT_LE(colors.size(), 8u);
    EXPECT_GE(colors.size(), 2u);
    for (const Rect16& request : host.inRequests) {
        // Requests with a right edge of 0 are the empty ones; a real one ends at column 33 here
        // and must span the selection's width, not the image's.
        if (request.right != 0) {
            EXPECT_EQ(request.right - request.left, 26);
        }
    }
}

TEST_F(RunTest, RectangleOutsideTheReportedImageNeverRunsPastABuffer) {
    // The host claims a smaller image than the rectangle it asks us to filter.
    host.reportedImageSize = {10, 10};
    // The rectangle still covers the whole 40 × 30 image, so buffers sized by the reported 10 × 10
    // would be too small for it.
    EXPECT_EQ(host.runFilter(), noErr);
    expectCleanEnd();
    // An inverted rectangle is empty: the census ends the run at once.
    host.setImage(original);
    // Bottom 10 lies above top 20 and right 5 lies left of 30. The run ends with the same code as
    // one whose image has too few colours, without asking for a row.
    host.filterRect = {20, 30, 10, 5};
    host.advanceCalls = 0;
    EXPECT_EQ(host.runFilter(), userCanceledErr);
    EXPECT_EQ(host.advanceCalls, 0);
    EXPECT_EQ(host.image.pixels, original.pixels);
    expectCleanEnd();
}

TEST_F(RunTest, OutputHoldsAtMostNColorsEachAPaletteEntry) {
    for (int colors : {2, 5, 16, 256}) {
        // The run overwrites the image, so each round loads the photograph again.
        host.setImage(samplePhoto("chelsea.png"));
        parametersIn(host)->numberOfColors = int16_t(colors);
        ASSERT_EQ(host.runFilter(), noErr);
        std::set<uint32_t> seen;
        // Steps by three because the photograph has three channels per pixel.
        for (size_t i = 0; i < host.image.pixels.size(); i += 3)
            seen.insert(uint32_t(host.image.pixels[i]) << 16 | uint32_t(host.image.pixels[i + 1]) << 8 |
                        host.image.pixels[i + 2]);
        EXPECT_LE(seen.size(), size_t(colors));
        // The lower bound is half the request, 128 of 256, and keeps a run that collapses to a few
        // colours from passing.
        EXPECT_GE(seen.size(), size_t(colors) / 2) << "a photograph uses most of its palette";
    }
}

TEST_F(RunTest, NewBuffersOnEveryCallChangeNothing) {
    ASSERT_EQ(host.runFilter(), noErr);
    host::Image reused = host.image;
    host.setImage(original);
    // The host hands out different buffers at each call, so a data pointer kept from one row to
    // the next would give other pixels or read stale memory.
    host.newBuffersEveryCall = true;
    ASSERT_EQ(host.runFilter(), noErr);
    EXPECT_EQ(host.image.pixels, reused.pixels);
}

// --- census -----------------------------------------------------------

class CensusTest : public RunTest {};

// The run goes on when the image has more colours than requested: 17 for 16 is reduced, 16 for 16
// stops. The reminder flag decides about the message box, not about the result.
TEST_F(CensusTest, NoMoreColorsThanRequestedStopsTheRun) {
    struct Case {
        int colors;
        int16_t numberOfColors;
        bool reminder;
        int16_t result;
    } cases[] = {
        {2, 2, true, userCanceledErr},   {3, 2, true, noErr},  {16, 16, true, userCanceledErr},
        {16, 16, false, userCanceledErr}, {17, 16, true, noErr}, {1, 2, true, userCanceledErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours for " + std::to_string(c.numberOfColors));
        platform::resetTestState();
        std::vector<uint32_t> palette;
        // Multiples of 0x0F0D0B stay distinct without a carry between the channels up to the
        // largest index used, 16, which gives 0xF0D0B0.
        for (int i = 0; i < c.colors; ++i) palette.push_back(uint32_t(i * 0x0F0D0B));
        palette.push_back(palette[0]);  // the first colour again later counts once
        host.setImage(paletteImage(width, height, palette));
        host.advanceCalls = 0;
        host::Image before = host.image;
        auto* block = parametersIn(host);
        block->numberOfColors = c.numberOfColors;
        block->flags = uint16_t(c.reminder ? block->flags | flagRemindFewColors
                                           : block->flags & ~flagRemindFewColors);
        EXPECT_EQ(host.runFilter(), c.result);
        expectCleanEnd();
        if (c.result == noErr) continue;
        EXPECT_EQ(host.image.pixels, before.pixels);
        // One advance per row of the first pass and none after it, so the output was never begun.
        EXPECT_EQ(host.advanceCalls, height) << "stopped after pass 1";
        if (c.reminder) {
            ASSERT_EQ(platform::shownMessageBoxes().size(), 1u);
            EXPECT_EQ(platform::shownMessageBoxes()[0].text, resourceString(IDS_FEWER_COLORS));
        } else {
            EXPECT_TRUE(platform::shownMessageBoxes().empty());
        }
    }
}

TEST_F(CensusTest, RectangleWithoutRowsStopsTheRunWithoutAHostCall) {
    // Top equals bottom, so there are no rows although the full width is given.
    host.filterRect = {10, 0, 10, width};
    EXPECT_EQ(host.runFilter(), userCanceledErr);
    EXPECT_EQ(host.advanceCalls, 0);
    expectCleanEnd();
}

// --- the three sources of cached per-pixel data ---------------------------

struct SourceCase {
    const char* name;
    // The number of the first refused allocation, counted from 1, and how many in a row are
    // refused; 0 refuses nothing.
    int failFirst, failCount;  // global allocations of the run to refuse
};

// The run allocates the histogram (1 to 3), the planes (4 to 6), the first
// conditioning cache (7), then pass 1 the colour index (8 on); FastPathsTest
// refuses the later blocks by their sizes.
const SourceCase sources[] = {
    {"everything granted", 0, 0},
    {"conditioning cache refused", 7, 1},
    {"no planes", 4, 3},
    {"second plane refused", 5, 1},
    {"colour index refused", 8, 1},
    {"no planes, no conditioning cache", 4, 4},
};

// Reduces the image on a fresh host under one pattern of refused allocations and returns the
// result. The refusals must be survivable, since the Start is expected to succeed whatever the
// source case is.
host::Image reduce(const host::Image& image, const SourceCase& source, bool diffusion,
                   int16_t colors, uint16_t shading) {
    platform::resetTestState();
    host::Host host(ENTRYPOINT);
    // With no buffer procs every work buffer counts as a global allocation, which the numbers in
    // the table rely on.
    host.bufferProcs = host::BufferProcsOffer::none;
    host.setImage(image);
    host.call(filterSelectorParameters);
    auto* block = parametersIn(host);
    block->dialogPending = 0;
    block->numberOfColors = colors;
    block->flags = uint16_t((block->flags & ~flagShadingMask) | shading);
    if (diffusion) {
        block->errorDiffusion = 1;
        block->diffusionStrength = 80;
    }
    // Prepare runs before the refusal is armed. Otherwise the state block would be counted as the
    // first allocation and shift the numbers in the table.
    host.call(filterSelectorPrepare);
    if (source.failFirst != 0) platform::failGlobalAllocation(source.failFirst, source.failCount);
    EXPECT_EQ(host.call(filterSelectorStart), noErr) << source.name;
    EXPECT_TRUE(platform::shownMessageBoxes().size() <= 1u);
    return host.image;
}

TEST(SourcesTest, AllSourcesGiveIdenticalOutput) {
    struct Picture {
        const char* name;
        host::Image image;
    } pictures[] = {{"coffee", samplePhoto("coffee.png")},
                    {"synthetic", syntheticImage(64, 48, 3, 7)}};
    for (const Picture& picture : pictures)
        for (bool diffusion : {false, true}) {
            SCOPED_TRACE(std::string(picture.name) + (diffusion ? " with diffusion" : ""));
            // The run with everything granted is the measure for the others. The loop below
            // includes that case again, so it also shows that two equal runs give equal bytes.
            host::Image expected = reduce(picture.image, sources[0], diffusion, 64, 1);
            // Guards against a run that returns its input, which would make the comparisons below
            // trivially true.
            EXPECT_NE(expected.pixels, picture.image.pixels);
            for (const SourceCase& source : sources) {
                host::Image output = reduce(picture.image, source, diffusion, 64, 1);
                EXPECT_EQ(output.pixels, expected.pixels) << source.name;
            }
        }
}

}  // namespace

namespace {

// Parameter blocks from elsewhere may hold anything: every run must end with a
// result, release everything and never step outside a buffer (the sanitizer
// build checks the last part).
TEST(ForeignBlockTest, RandomBlocksRunToAResultWithoutHarm) {
    // A fixed start value makes the trials the same at each run, so a failing trial number can be
    // repeated. The low 8 bits are dropped because in a generator of this kind, taken modulo a
    // power of two, they repeat after short periods.
    uint32_t seed = 20261222;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const host::Image image = syntheticImage(23, 17, 3, 5);
    int reduced = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        platform::resetTestState();
        host::Host host(ENTRYPOINT);
        host.setImage(image);
        // The block is 19 fields of 16 bits. Field 0 is handled apart, which is why the loop below
        // starts at 1.
        std::vector<uint8_t> bytes(38);
        for (uint8_t& byte : bytes) byte = uint8_t(next());
        bytes[0] = 0;  // no dialog
        if (trial % 3 == 0) {  // sometimes only a few wild fields, the rest sensible
            std::vector<uint8_t> sensible = defaultParameterBytes();
            for (size_t field = 1; field < 19; ++field)
                if (next() % 4 == 0) {
                    sensible[2 * field] = bytes[2 * field];
                    sensible[2 * field + 1] = bytes[2 * field + 1];
                }
            sensible[0] = 0;
            bytes = sensible;
        }
        host.makeHostParameters();
        host.setParameterBytes(bytes);
        host.call(filterSelectorPrepare);  // the state block, which stays
        // Taken after Prepare, so an equal count at the end means that the run itself freed what
        // it took.
        int blocks = platform::liveGlobalBlocks();
        int16_t result = host.runFilter();
        EXPECT_TRUE(result == noErr || result == userCanceledErr) << result;
        EXPECT_EQ(platform::liveGlobalBlocks(), blocks);
        EXPECT_EQ(host.liveHostBuffers(), 0);
        // A cancelled run has no reduced image whose colours could be counted.
        if (result != noErr) continue;
        ++reduced;
        std::set<uint32_t> colors;
        for (size_t i = 0; i < host.image.pixels.size(); i += 3)
            colors.insert(uint32_t(host.image.pixels[i]) << 16 |
                           uint32_t(host.image.pixels[i + 1]) << 8 | host.image.pixels[i + 2]);
        // Bytes 30 and 31 hold the requested number of colours, low byte first and signed. The
        // limit is that value held to 2 to 256: -1 gives 2 and 300 gives 256.
        int16_t asked = int16_t(bytes[30] | bytes[31] << 8);
        size_t limit = size_t(std::min(256, std::max(2, int(asked))));
        EXPECT_LE(colors.size(), limit);
    }
    // If nearly all blocks were cancelled, the checks on the colours would hardly be exercised.
    EXPECT_GE(reduced, 60) << "most blocks should get past the census";
}

}  // namespace

namespace {

// Rectangles and image sizes a host may report, sensible or not.
TEST(ForeignRecordTest, RandomRectanglesAndImageSizesNeverRunPastABuffer) {
    uint32_t seed = 77;
    // Gives 0 to range - 1; callers subtract a little to get negative values as well.
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    const host::Image image = syntheticImage(31, 19, 4, 9);
    for (int trial = 0; trial < 150; ++trial) {
        platform::resetTestState();
        host::Host host(ENTRYPOINT);
        host.setImage(image);
        host.bufferProcs = trial % 2 ? host::BufferProcsOffer::version2 : host::BufferProcsOffer::none;
        // Rows run from -2 to 21 and columns from -2 to 33 against an image of 19 × 31, so
        // rectangles may stick out on any side, be empty or be inverted. Braces evaluate their
        // elements from left to right, which keeps the sequence repeatable.
        host.filterRect = {int16_t(next(24) - 2), int16_t(next(36) - 2), int16_t(next(24) - 2),
                           int16_t(next(36) - 2)};
        // From -5 to 34 in both directions and independent of the rectangle, so the two often
        // contradict each other.
        host.reportedImageSize = {int16_t(next(40) - 5), int16_t(next(40) - 5)};
        host.makeHostParameters();
        std::vector<uint8_t> bytes = defaultParameterBytes();
        // Sets the low byte of the colour count to 2 to 21, few enough for many of the rectangles
        // to be really reduced.
        bytes[30] = uint8_t(2 + next(20));
        host.setParameterBytes(bytes);
        host.call(filterSelectorPrepare);
        const int blocks = platform::liveGlobalBlocks();
        const int16_t result = host.runFilter();
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Our host refuses rows outside its image with -50.
        EXPECT_TRUE(result == noErr || result == userCanceledErr || result == -50) << result;
        EXPECT_EQ(platform::liveGlobalBlocks(), blocks);
        EXPECT_EQ(host.liveHostBuffers(), 0);
        // The fourth channel is compared over the whole image whatever the result was, because a
        // run that fails halfway must not have touched it either.
        for (int row = 0; row < image.height; ++row)
            for (int column = 0; column < image.width; ++column)
                ASSERT_EQ(host.image.at(row, column)[3], image.at(row, column)[3]);
    }
}

}  // namespace
