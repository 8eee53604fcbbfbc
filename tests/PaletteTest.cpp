// Palette construction on small hand-made histograms: box statistics, split
// positions where float rounding decides them, batch limits and the stall
// counter, the tie order of our quicksort, ordering keys, realisation and the
// progress the build reports. Statistics cases run on both forms (cell walk
// and cumulative table).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestModel.h"
#include "TestSupport.h"
#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "palette/BoxSplitting.h"
#include "palette/Palette.h"
#include "palette/CumulativeHistogram.h"
#include "palette/PaletteOrdering.h"
#include "palette/Realisation.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/Progress.h"
#include "plugin/RunServices.h"

using namespace testing_support;

namespace {

// Bounds are half-open: low is the first index inside and high the first one past the end, so 48,
// 49 is one slice and 5, 5 is none. The largest bound, 128, still fits uint8_t; the casts are
// needed because braces do not accept a narrowing int.
CellRange rangeOf(int L0, int L1, int a0, int a1, int b0, int b1) {
    return {{{uint8_t(L0), uint8_t(L1)}, {uint8_t(a0), uint8_t(a1)}, {uint8_t(b0), uint8_t(b1)}}};
}

const CellRange wholeSpace = rangeOf(0, 128, 0, 32, 0, 32);

// Rounds a double to float in one step, so the expected keys further down are worked out in double
// and rounded once at the end.
float asFloat(double value) { return float(value); }

// Fixture for the palette code. A test writes cells with set, takes N from usePixelCount, and then
// either makes Forms and calls the statistics and splitting functions itself, or calls build for
// the whole path. testModel is shared global state, so SetUp resets its settings and Lab range
// before each test.
class PaletteTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        bindState(host, &state);
        useDefaultSettings();
        // The values come in L, a, b order as three maxima, three minima and three spans, which
        // have to agree: 60 - (-60) = 120.
        testModel.labRange = LabRange{100, 60, 60, 0, -60, -60, 100, 120, 120};
        histogram = createHistogram(services);
        // A fatal failure in SetUp keeps the test body from running, so the tests may index the
        // histogram without checking it. TearDown still runs and then passes a null table to
        // releaseHistogram.
        ASSERT_NE(histogram, nullptr);
    }
    void TearDown() override {
        // Goes before the base TearDown, undoing SetUp in reverse, while the state behind services
        // is still set up.
        releaseHistogram(services, histogram);
        PluginTest::TearDown();
    }

    // Replaces the cell's count and does not add to it. Call it before making Forms or taking N,
    // as both describe the histogram at that moment.
    void set(int L, int a, int b, int32_t count) { histogram[L][a][b] = count; }
    // Sums in 64 bits, because the cells are 32-bit and a full histogram can add up to more than
    // one of them holds.
    int64_t total() const {
        int64_t sum = 0;
        for (int k = 0; k < cellCount; ++k) sum += cellsOf(histogram)[k];
        return sum;
    }
    // The pixel count a build over the histogram as it is now divides by.
    double usePixelCount() const { return double(total()); }

    // Both statistics forms over the histogram as it is now.
    struct Forms {
        explicit Forms(PaletteServices& services, ColorHistogram histogram)
            : walk(histogram), tables(services, histogram) {}
        HistogramWalk walk;
        CumulativeHistogram tables;
        // The pointers refer to members of this object, so it must outlive the list. The name goes
        // into failure messages to tell which form disagreed.
        std::vector<std::pair<const char*, const CellStatistics*>> both() const {
            return {{"walk", &walk}, {"cumulative", &tables}};
        }
    };

    // Makes a box record by hand, without a split. Range and count are filled in first, then
    // refreshBox adds means, variances, axis and priority, with N as the pixel count that the
    // priority is divided by.
    ColorBox boxOver(const CellStatistics& stats, const CellRange& range, double N) {
        ColorBox box{};
        box.range = range;
        box.count = uint32_t(rangeCount(stats, range));
        refreshBox(stats, &box, N);
        return box;
    }

    // The colour model as the run hands it to the palette build.
    static RealisationModel runModel() {
        // Reads testModel at the time of the call, so a test that changes labRange or gammaRatio
        // has to do so first.
        return {testModel.labRange, testModel.transforms.inverse, testModel.settings.darkLinear, testModel.settings.gammaRatio};
    }

    // buildPalette with the box table from work memory, as the run provides it.
    struct Built {
        std::vector<ColorBox> boxes;
        std::vector<uint8_t> R, G, B;
        std::vector<uint8_t> map;
    };
    // Runs buildPalette on the fixture's histogram with its default statistics form and copies the
    // results into vectors, so that work memory can be released before the caller looks at them.
    Built build(int colorCount, int step, int sortOrder, double N) {
        Built built;
        // Cleared memory matters here: records the build does not reach keep count 0, and the
        // tests read that as the end of the boxes.
        auto* boxes = static_cast<ColorBox*>(
            allocateClearedArray(&state, uint32_t(colorCount), sizeof(ColorBox)));
        Palette palette{};
        PaletteMap map = buildPalette(services, runModel(), colorCount, step, sortOrder, N,
                                      histogram, boxes, &palette);
        EXPECT_NE(map, nullptr);
        // The box table belongs to this function, not to the build, so it is copied and released
        // even when the build returns no map.
        built.boxes.assign(boxes, boxes + colorCount);
        releaseBuffer(&state, boxes);
        if (map == nullptr) return built;
        built.R.assign(palette.R, palette.R + colorCount);
        built.G.assign(palette.G, palette.G + colorCount);
        built.B.assign(palette.B, palette.B + colorCount);
        built.map.assign(cellsOf(map), cellsOf(map) + cellCount);
        releasePaletteMap(services, map);
        // R, G and B lie in one block that starts at R, so this single release covers all three.
        // It has to come after the copies above.
        releaseBuffer(&state, palette.R);
        return built;
    }

    // Gives the reported positions in call order and checks on the way that each report used the
    // 300-step total.
    std::vector<int32_t> progressDone() const {
        std::vector<int32_t> done;
        for (const ProgressCall& call : host.progress) {
            EXPECT_EQ(call.total, 300);
            done.push_back(call.done);
        }
        return done;
    }

    PluginState state;
    ProgressScale progress{};
    // Holds the addresses of state and progress, so it is declared after both.
    RunServices services{&state, &progress};
    ColorHistogram histogram = nullptr;
};

// --- tables ---------------------------------------------------------------

TEST_F(PaletteTest, FreshHistogramAndMapHoldZeroEverywhere) {
    for (int k = 0; k < cellCount; ++k) ASSERT_EQ(cellsOf(histogram)[k], 0) << k;
    PaletteMap map = createPaletteMap(services);
    ASSERT_NE(map, nullptr);
    // Goes through the table's three index levels, where the loop above uses the flat view, so
    // both ways of reaching a cell are exercised.
    for (int L = 0; L < cellsL; ++L)
        for (int a = 0; a < cellsA; ++a)
            for (int b = 0; b < cellsB; ++b) ASSERT_EQ(map[L][a][b], 0);
    releasePaletteMap(services, map);
}

TEST_F(PaletteTest, TableCreationFailingAtAnyBlockLeavesNothingAllocated) {
    for (int failing = 1; failing <= 3; ++failing) {  // top, middle, cells
        // The fixture's own histogram is already allocated, so the test compares with this count
        // and not with zero.
        const int before = platform::liveGlobalBlocks();
        platform::failGlobalAllocation(failing);
        EXPECT_EQ(createHistogram(services), nullptr) << failing;
        EXPECT_EQ(platform::liveGlobalBlocks(), before) << failing;
        // The failure is armed again for the map, because the histogram attempt above has used up
        // the first one.
        platform::failGlobalAllocation(failing);
        EXPECT_EQ(createPaletteMap(services), nullptr) << failing;
        EXPECT_EQ(platform::liveGlobalBlocks(), before) << failing;
    }
    // Releasing a null table must do nothing; TearDown depends on it when SetUp could not create
    // the histogram.
    releaseHistogram(services, nullptr);
    releasePaletteMap(services, nullptr);
}

// --- statistics -----------------------------------------------------------

TEST_F(PaletteTest, RangeEmptyAlongAnyAxisHasCountAndMeansZero) {
    set(5, 5, 5, 7);
    Forms forms(services, histogram);
    // Each axis appears once with equal bounds and once with reversed ones. Reversed bounds are
    // the harder case for the cumulative form: for L from 6 to 5 a plain difference of cumulative
    // counts would give 0 - 7 = -7, not 0.
    const CellRange empties[] = {
        rangeOf(5, 5, 0, 32, 0, 32),  rangeOf(6, 5, 0, 32, 0, 32),  rangeOf(0, 128, 5, 5, 0, 32),
        rangeOf(0, 128, 9, 3, 0, 32), rangeOf(0, 128, 0, 32, 5, 5), rangeOf(0, 128, 0, 32, 32, 0),
    };
    for (auto [name, stats] : forms.both())
        for (const CellRange& range : empties) {
            EXPECT_EQ(rangeCount(*stats, range), 0) << name;
            // The last argument is the count the mean is divided by. With 0 the result has to be
            // 0, as a NaN would fail the comparison.
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(rangeMean(*stats, axis, range, 0), 0.0f) << name << " axis " << axis;
        }
}

TEST_F(PaletteTest, BoxInOneCellHasNoVarianceAxisLAndPriorityZero) {
    set(70, 3, 29, 1000);
    Forms forms(services, histogram);
    for (auto [name, stats] : forms.both()) {
        ColorBox box = boxOver(*stats, wholeSpace, 1000);
        EXPECT_EQ(box.count, 1000u) << name;
        // Means are in cell indices, not Lab units; the Lab range is applied only when the palette
        // is realised.
        EXPECT_EQ(box.mean[0], 70.0f) << name;
        EXPECT_EQ(box.mean[1], 3.0f) << name;
        EXPECT_EQ(box.mean[2], 29.0f) << name;
        for (float variance : box.variance) EXPECT_EQ(variance, 0.0f) << name;
        // All three variances tie at 0 and the lowest axis wins a tie. Priority is count ×
        // variance / N, so it is 0 too, which keeps such a box from being split.
        EXPECT_EQ(box.axis, 0) << name;
        EXPECT_EQ(box.priority, 0.0f) << name;
    }
}

TEST_F(PaletteTest, TwoPixelsAtL10And20GiveMean15AndVariance25AlongL) {
    set(10, 4, 4, 1);
    set(20, 4, 4, 1);
    Forms forms(services, histogram);
    for (auto [name, stats] : forms.both()) {
        ColorBox box = boxOver(*stats, wholeSpace, 2);
        // (10 + 20) / 2 = 15, and the squared distances 25 and 25 average to 25. Both numbers are
        // exact floats, so plain equality is enough.
        EXPECT_EQ(box.mean[0], 15.0f) << name;
        EXPECT_EQ(box.variance[0], 25.0f) << name;
        EXPECT_EQ(box.variance[1], 0.0f) << name;
        EXPECT_EQ(box.variance[2], 0.0f) << name;
        EXPECT_EQ(box.axis, 0) << name;
        EXPECT_EQ(box.priority, 25.0f) << name;  // 2 × 25 / 2
    }
}

TEST_F(PaletteTest, LargestAxisGivesTiesToTheLowerAxis) {
    // A later axis wins only if it is strictly larger: 2, 5, 5 gives axis 1 because the third
    // value merely equals the second, and 0, 0, 0 stays at axis 0.
    struct Case {
        double x0, x1, x2;
        int axis;
    } cases[] = {
        {2, 5, 5, 1}, {5, 5, 2, 0}, {1, 2, 3, 2}, {0, 0, 0, 0}, {3, 1, 3, 0}, {1, 3, 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(largestAxis(c.x0, c.x1, c.x2), c.axis) << c.x0 << " " << c.x1 << " " << c.x2;
}

TEST_F(PaletteTest, IndexProductsBeyond32BitsGiveExactMeans) {
    // 20 000 000 × 127 does not fit in 32 bits.
    set(127, 31, 31, 20000000);
    set(126, 30, 30, 20000000);
    Forms forms(services, histogram);
    for (auto [name, stats] : forms.both()) {
        ColorBox box = boxOver(*stats, wholeSpace, 40000000);
        EXPECT_EQ(box.count, 40000000u) << name;
        // The index sum is 20 000 000 × (127 + 126) = 5 060 000 000, more than even an unsigned
        // 32-bit value holds. Divided by 40 000 000 it is exactly 126.5, and each pixel lies 0.5
        // from it, hence the variance 0.25.
        EXPECT_EQ(box.mean[0], 126.5f) << name;
        EXPECT_EQ(box.mean[1], 30.5f) << name;
        EXPECT_EQ(box.variance[0], 0.25f) << name;
    }
}

TEST_F(PaletteTest, VarianceSumsSlicesAroundTheStoredFloatMean) {
    // Mean 1/3 is not a float; the variance is formed around float(1/3).
    set(0, 0, 0, 2);
    set(1, 0, 0, 1);
    Forms forms(services, histogram);
    // The float mean widened back to double. Slice 0 holds two pixels and slice 1 holds one, so
    // the sum is 2m² + (1 - m)², divided by 3 and rounded to float only at the end.
    const double m = float(1.0 / 3.0);
    const float expected = float((2.0 * ((0 - m) * (0 - m)) + 1.0 * ((1 - m) * (1 - m))) / 3.0);
    for (auto [name, stats] : forms.both()) {
        EXPECT_EQ(rangeMean(*stats, 0, wholeSpace, 3), float(1.0 / 3.0)) << name;
        EXPECT_EQ(rangeVariance(*stats, 0, wholeSpace, float(1.0 / 3.0), 3), expected) << name;
    }
}

TEST_F(PaletteTest, FirstBoxesDivideByTheExactPixelCountAndSplitBoxesByItsFloat) {
    // 16 777 217 is not a float: it rounds to 16 777 216.
    const double N = 16777217.0;
    set(10, 0, 0, 3000000);
    set(20, 0, 0, 5000000);
    set(60, 0, 0, 7000000);
    Forms forms(services, histogram);
    ColorBox boxes[2] = {};
    ASSERT_EQ(initialPartition(forms.walk, 1, N, boxes), 1);
    const double spread = double(boxes[0].count) * double(boxes[0].variance[0]);
    // Guards the test itself: if both divisors rounded to the same priority, the checks below
    // could not tell them apart.
    ASSERT_NE(float(spread / N), float(spread / double(float(N))));
    EXPECT_EQ(boxes[0].priority, float(spread / N));

    // A split recomputes both halves, so the priority of the box that stays in record 0 now comes
    // from the float divisor as well.
    ASSERT_EQ(splitBatch(forms.walk, 2, 1, 32, N, boxes), 2);
    for (const ColorBox& box : boxes) {
        const double boxSpread = double(box.count) * double(box.variance[box.axis]);
        EXPECT_EQ(box.priority, float(boxSpread / double(float(N))));
    }
}

// --- split positions --------------------------------------------------------

// Candidates 11 to 20 all give the same v; whether its float is below it
// decides whether a later candidate beats the held best.
TEST_F(PaletteTest, TieBetween11And20FollowsTheRoundingOfTheHeldBest) {
    struct Case {
        int32_t atL10, atL20;
        int position;
    } cases[] = {
        {1, 1, 11},  // v = 6.25, exact as a float
        {1, 2, 20},  // the float of v is below v
    };
    for (const Case& c : cases) {
        std::memset(cellsOf(histogram), 0, sizeof(int32_t) * cellCount);
        set(10, 0, 0, c.atL10);
        set(20, 0, 0, c.atL20);
        const double N = usePixelCount();
        const double r = float(1.0 / N);
        const double v = double(c.atL10) * double(c.atL20) * r * r * r * r * -10.0 * -10.0;
        // Checks the premise before the result: the float of v lies below v exactly in the case
        // that expects 20. The factors above are multiplied one by one because another grouping
        // could round differently.
        EXPECT_EQ(double(float(v)) < v, c.position == 20);
        Forms forms(services, histogram);
        for (auto [name, stats] : forms.both())
            EXPECT_EQ(splitPosition(*stats, 0, wholeSpace, N), c.position) << name << " " << c.atL20;
    }
}

// Pixel counts along L from index `first`, where one rounding point moves the
// cut: the lower mean held as a float, the upper mean kept in double, the best
// v held as a float, v's factors taken one by one. The other reading of each
// gives the position in `other`.
TEST_F(PaletteTest, SplitPositionRoundsExactlyWhereTheSearchStoresValues) {
    struct Case {
        const char* pinned;
        int first;
        std::vector<int32_t> counts;
        int position;
        int other;
    } cases[] = {
        {"upper mean in double", 5, {8, 0, 6, 3}, 7, 6},
        {"lower mean as float", 5, {8, 9, 0, 6, 8, 2}, 7, 8},
        {"best as float", 5, {6, 3, 1, 7, 0, 6, 6}, 10, 9},
        {"(m1 - m2) applied twice, not squared first", 0, {7, 0, 0, 6, 3}, 1, 3},
    };
    for (const Case& c : cases) {
        // The cases differ in length and starting index, so counts left from the previous one
        // would move the cut.
        std::memset(cellsOf(histogram), 0, sizeof(int32_t) * cellCount);
        for (size_t k = 0; k < c.counts.size(); ++k) set(c.first + int(k), 2, 2, c.counts[k]);
        const double N = usePixelCount();
        Forms forms(services, histogram);
        // The range fits the counts exactly: four counts from index 5 give L 5 to 9, high
        // excluded. Position 7 then puts slices 5 and 6 below the cut and 7 and 8 above it.
        const CellRange range = rangeOf(c.first, c.first + int(c.counts.size()), 0, 32, 0, 32);
        for (auto [name, stats] : forms.both())
            EXPECT_EQ(splitPosition(*stats, 0, range, N), c.position) << name << ": " << c.pinned;
    }
}

TEST_F(PaletteTest, SplitPositionAlongAAndBUsesThatAxis) {
    set(0, 3, 7, 4);
    set(0, 9, 20, 4);
    const double N = usePixelCount();
    Forms forms(services, histogram);
    for (auto [name, stats] : forms.both()) {
        // A cut at p sends indices below p to the lower side. Cells at a = 3 and 9 are parted
        // equally well by any cut from 4 to 9, and the first is kept; along b the cells at 7 and
        // 20 give 8 in the same way.
        EXPECT_EQ(splitPosition(*stats, 1, wholeSpace, N), 4) << name;
        EXPECT_EQ(splitPosition(*stats, 2, wholeSpace, N), 8) << name;
        // Width 2 has no candidate: lo + 1.
        EXPECT_EQ(splitPosition(*stats, 1, rangeOf(0, 1, 3, 5, 0, 32), N), 4) << name;
    }
}

TEST_F(PaletteTest, BoxShrinksFromBelowUntilItSplitsAt49) {
    set(48, 0, 0, 5);
    set(49, 0, 0, 3);
    ASSERT_EQ(usePixelCount(), 8);  // the N given to splitBatch below
    Forms forms(services, histogram);
    for (auto [name, stats] : forms.both()) {
        ColorBox boxes[2] = {boxOver(*stats, rangeOf(40, 50, 0, 1, 0, 1), 8)};
        // Only the cut at 49 would part the two cells, but the search stops short of the last cut
        // in the box. All its candidates leave the lower side empty with v = 0, so the cut falls
        // back to low + 1. The empty side is dropped and no box is added, so low rises by one per
        // call.
        for (int low = 41; low <= 48; ++low) {
            ASSERT_EQ(splitBatch(*stats, 2, 1, 4, 8, boxes), 1) << name << " " << low;
            EXPECT_EQ(boxes[0].range.axis[0].low, low) << name;
            EXPECT_EQ(boxes[0].range.axis[0].high, 50) << name;
            EXPECT_EQ(boxes[0].count, 8u) << name;
        }
        // The box is now L 48 to 50, two slices wide, and the fallback cut low + 1 = 49 finally
        // parts the cells. The lower half keeps record 0 and the upper half takes the next free
        // record.
        ASSERT_EQ(splitBatch(*stats, 2, 1, 4, 8, boxes), 2) << name;
        EXPECT_EQ(boxes[0].range.axis[0].low, 48);
        EXPECT_EQ(boxes[0].range.axis[0].high, 49);
        EXPECT_EQ(boxes[0].count, 5u);
        EXPECT_EQ(boxes[1].range.axis[0].low, 49);
        EXPECT_EQ(boxes[1].range.axis[0].high, 50);
        EXPECT_EQ(boxes[1].count, 3u);
        EXPECT_EQ(boxes[1].mean[0], 49.0f);
    }
}

TEST_F(PaletteTest, BatchSizeFollowsTheColorCount) {
    struct Case {
        // The values sit on both sides of each threshold: 128 colours and up use 32, 64 to 127 use
        // 16, and fewer use 4.
        int colorCount, K;
    } cases[] = {{256, 32}, {128, 32}, {127, 16}, {64, 16}, {63, 4}, {2, 4}};
    for (const Case& c : cases) EXPECT_EQ(batchSize(c.colorCount), c.K) << c.colorCount;
}

// Every box splittable: box k holds two cells side by side along L.
TEST_F(PaletteTest, OneIterationAddsAtMostTheBatchTheBoxesAndTheRoomLeft) {
    // The number of new boxes is the smallest of K, n and colorCount - n. For 100, 50, 16 that is
    // min(16, 50, 50) = 16, giving 66 boxes; for 16, 14, 4 it is min(4, 14, 2) = 2, giving 16.
    struct Case {
        int colorCount, n, K, expected;
    } cases[] = {
        {256, 250, 32, 256},  // room for 6
        {256, 64, 32, 96},    // the batch
        {256, 10, 32, 20},    // no more than the boxes there are
        {16, 14, 4, 16},
        {100, 50, 16, 66},
    };
    // Pair k takes L 2(k % 64) and the next slice, in row a = k / 64, so 256 pairs fit in four
    // rows without overlap. Both cells are non-zero, so a two-slice box over a pair parts at its
    // middle and yields a new box.
    for (int k = 0; k < 256; ++k) {
        set(2 * (k % 64), k / 64, 0, 1 + k % 3);
        set(2 * (k % 64) + 1, k / 64, 0, 2);
    }
    const double N = usePixelCount();
    Forms forms(services, histogram);
    for (const Case& c : cases) {
        std::vector<ColorBox> boxes(size_t(c.colorCount), ColorBox{});
        for (int k = 0; k < c.n; ++k)
            boxes[size_t(k)] = boxOver(forms.tables,
                                       rangeOf(2 * (k % 64), 2 * (k % 64) + 2, k / 64, k / 64 + 1, 0, 1), N);
        EXPECT_EQ(splitBatch(forms.tables, c.colorCount, c.n, c.K, N, boxes.data()), c.expected)
            << c.colorCount << " " << c.n;
    }
}

TEST_F(PaletteTest, BoxesOfPriorityZeroAreNeverSplit) {
    set(3, 0, 0, 10);                      // one cell: priority 0
    set(60, 0, 0, 1);
    set(90, 0, 0, 1);                      // two cells along L
    const double N = usePixelCount();
    Forms forms(services, histogram);
    ColorBox boxes[4] = {boxOver(forms.walk, rangeOf(0, 10, 0, 1, 0, 1), N),
                         boxOver(forms.walk, rangeOf(50, 100, 0, 1, 0, 1), N)};
    ASSERT_EQ(boxes[0].priority, 0.0f);
    const ColorBox unsplit = boxes[0];
    // Batch size and free records would allow two splits, but only the second box has a priority
    // above 0, so the result is 3 and not 4.
    EXPECT_EQ(splitBatch(forms.walk, 4, 2, 4, N, boxes), 3);
    EXPECT_EQ(std::memcmp(&boxes[0], &unsplit, sizeof(ColorBox)), 0);
}

// --- the whole build --------------------------------------------------------

TEST_F(PaletteTest, TenIterationsWithoutANewBoxEndTheBuild) {
    // Every cut gives v = 0 until the box has shrunk to L 126–128, which
    // takes far more than ten iterations.
    set(126, 0, 0, 1);
    set(127, 0, 0, 1);
    const double N = usePixelCount();
    progressStart(&state, &progress);
    Built built = build(2, 1, 3, N);
    EXPECT_EQ(progressDone().size(), 1u + 10u);  // the start, then one tick per iteration
    // Each of the ten iterations cut off one empty slice from below, which moved low from 0 to 10
    // without adding a box.
    EXPECT_EQ(built.boxes[0].range.axis[0].low, 10);
    EXPECT_EQ(built.boxes[0].range.axis[0].high, 128);
    EXPECT_EQ(built.boxes[1].count, 0u);
    EXPECT_EQ(built.R[1], 0);
}

TEST_F(PaletteTest, BuildWhoseBoxesAllHavePriorityZeroStopsAfterTenIterations) {
    set(3, 3, 3, 5);
    set(100, 20, 20, 5);
    set(50, 10, 30, 5);
    const double N = usePixelCount();
    progressStart(&state, &progress);
    // Step 2 cuts each axis in two, giving eight starting ranges of 64 × 16 × 16 cells. The three
    // pixel groups fall into different ones, so each box holds a single cell and nothing can be
    // split.
    Built built = build(16, 2, 1, N);
    EXPECT_EQ(progressDone().size(), 1u + 10u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(built.boxes[size_t(k)].count, 5u) << k;
    // Empty starting ranges take no record, so the occupied boxes lie together at the front.
    EXPECT_EQ(built.boxes[3].count, 0u);
}

TEST_F(PaletteTest, BuildNeverExceedsTheColorCount) {
    uint32_t random = 7;
    for (int k = 0; k < cellCount; k += 3) {
        // Unsigned overflow wraps by definition, and the fixed seed gives the same histogram on
        // each run. The shift by 28 keeps the top four bits, so cells get counts from 0 to 15.
        random = random * 1664525u + 1013904223u;
        cellsOf(histogram)[k] = int32_t(random >> 28);
    }
    const double N = usePixelCount();
    Forms forms(services, histogram);
    for (int colorCount : {2, 3, 5, 37, 129, 255, 256}) {
        // Exactly colorCount records, so a write past them is caught.
        std::vector<ColorBox> boxes(size_t(colorCount), ColorBox{});
        // Keeps step³ within colorCount, since the first partition may need that many records: 4³
        // = 64 and 2³ = 8.
        const int step = colorCount >= 64 ? 4 : colorCount >= 8 ? 2 : 1;
        EXPECT_EQ(splitBoxes(services, forms.tables, colorCount, step, N, boxes.data()), colorCount);
    }
}

TEST_F(PaletteTest, EmptyHistogramBuildsNoBoxesAndABlackPalette) {
    progressStart(&state, &progress);
    // N is given by hand here because the histogram's total would be 0.
    Built built = build(16, 1, 1, 100);
    EXPECT_EQ(progressDone(), std::vector<int32_t>{1});  // no tick: no box to divide by
    for (const ColorBox& box : built.boxes) EXPECT_EQ(box.count, 0u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(built.R[k] | built.G[k] | built.B[k], 0) << k;
    for (uint8_t cell : built.map) ASSERT_EQ(cell, 0);
    // The build's share of the progress scale is 120 steps after the initial 1, and it is used up
    // even when no tick was reported.
    EXPECT_EQ(progress.base, 121.0f);
}

TEST_F(PaletteTest, BuildReportsTicksOnThe300StepScale) {
    struct Case {
        int colorCount, step;
        bool everyInitialBox;
        std::vector<int32_t> firstReports;
    } cases[] = {
        {256, 4, true, {1, 119}},  // 64 boxes: trunc(252 × 120 / 256 + 1)
        {2, 1, false, {1, 1}},     // 1 box: trunc(0 × 60 + 1)
    };
    for (const Case& c : cases) {
        std::memset(cellsOf(histogram), 0, sizeof(int32_t) * cellCount);
        set(1, 1, 1, 1);
        set(2, 1, 1, 3);
        // Step 4 gives 4 × 4 × 4 = 64 starting ranges of 32 × 8 × 8 cells. Two separate cells in
        // each of them make every starting box occupied and give it some spread to split on.
        if (c.everyInitialBox)
            for (int L = 0; L < 128; L += 32)
                for (int a = 0; a < 32; a += 8)
                    for (int b = 0; b < 32; b += 8) {
                        set(L + 3, a + 1, b + 1, 2);
                        set(L + 9, a + 5, b + 6, 1);
                    }
        const double N = usePixelCount();
        // Cleared before progressStart, so that its own report of 1 is the first entry for this
        // case.
        host.progress.clear();
        progressStart(&state, &progress);
        build(c.colorCount, c.step, 1, N);
        std::vector<int32_t> done = progressDone();
        // Makes sure the resize below only shortens the list; a shorter list would be padded with
        // zeros. Only the opening reports are compared, as the later ones depend on how the
        // splitting goes.
        ASSERT_GE(done.size(), c.firstReports.size());
        done.resize(c.firstReports.size());
        EXPECT_EQ(done, c.firstReports) << c.colorCount;
        EXPECT_EQ(progress.base, 121.0f);
    }
}

TEST_F(PaletteTest, ShortBuildLeavesABlackTailAndMapsOnlyToItsBoxes) {
    set(10, 10, 10, 4);
    set(100, 20, 20, 4);
    set(60, 30, 2, 4);
    const double N = usePixelCount();
    Built built = build(16, 2, 1, N);
    int boxes = 0;
    while (boxes < 16 && built.boxes[size_t(boxes)].count != 0) ++boxes;
    ASSERT_EQ(boxes, 3);
    for (int k = 0; k < boxes; ++k)
        EXPECT_NE(built.R[k] | built.G[k] | built.B[k], 0) << "entry " << k;
    for (int k = boxes; k < 16; ++k) EXPECT_EQ(built.R[k] | built.G[k] | built.B[k], 0) << k;
    // Holds for cells outside the boxes too, because they read 0.
    for (uint8_t cell : built.map) ASSERT_LT(cell, boxes);
    // Sort order 1: the smallest mean L is entry 0.
    EXPECT_EQ(built.map[flatCellIndex(10, 10, 10)], 0);
    EXPECT_EQ(built.map[flatCellIndex(60, 30, 2)], 1);
    EXPECT_EQ(built.map[flatCellIndex(100, 20, 20)], 2);
}

TEST_F(PaletteTest, CellsInNoBoxReadZeroLikeTheCellsOfBox0) {
    set(70, 20, 20, 1);
    set(70, 20, 21, 1);
    set(5, 2, 2, 3);
    const double N = usePixelCount();
    Built built = build(8, 2, 1, N);
    EXPECT_EQ(built.map[flatCellIndex(5, 2, 2)], 0);       // box 0
    // This cell lies in the range L 64 to 128, a 0 to 16, b 16 to 32, which has no pixels and so
    // no box. A 0 in the map therefore cannot tell box 0 from no box.
    EXPECT_EQ(built.map[flatCellIndex(127, 0, 31)], 0);    // in no box
    EXPECT_NE(built.map[flatCellIndex(70, 20, 20)], 0);
}

// --- ordering -------------------------------------------------------------

TEST_F(PaletteTest, QuicksortExchangesTiesInItsOwnOrder) {
    struct Case {
        std::vector<float> priorities;
        // The sort puts larger priorities first and is not stable: three equal values end as 2, 0,
        // 1, where a stable sort would leave 0, 1, 2. Replacing it with a library sort could
        // change the order of equal boxes and so the palette.
        std::vector<uint32_t> order;  // original positions after the sort
    } cases[] = {
        {{1, 1, 1}, {2, 0, 1}},
        {{1, 1, 1, 1, 1}, {4, 3, 0, 1, 2}},
        {{2, 1, 2, 1, 2}, {4, 2, 0, 1, 3}},
        {{3, 3, 1, 3, 2, 3}, {5, 3, 0, 1, 4, 2}},
        {{1, 2, 3, 4}, {3, 2, 1, 0}},
        {{5, 0, 5, 0, 5, 0}, {4, 2, 0, 5, 3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<ColorBox> boxes(c.priorities.size(), ColorBox{});
        for (size_t k = 0; k < boxes.size(); ++k) {
            boxes[k].priority = c.priorities[k];
            // The count serves only as a tag that travels with the record and shows where it
            // started.
            boxes[k].count = uint32_t(k);
        }
        sortBoxes(int(boxes.size()), boxes.data(), comparePriority);
        std::vector<uint32_t> order;
        for (const ColorBox& box : boxes) order.push_back(box.count);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(PaletteTest, KeysFollowHsvWithLabAsRgb) {
    struct Case {
        // L, a and b stand in for red, green and blue. For 20, 20, 5 the hue is 60 × (20 - 5) / 15
        // = 60 and the saturation 15 / 20 = 0.75. For 10, 4, 8 the hue is 60 × (4 - 8) / 6 = -40,
        // which becomes 320.
        float mL, ma, mb;
        float hue, saturation;
    } cases[] = {
        {20, 20, 5, 60, 0.75f},                               // tie L–a goes to L
        {10, 4, 8, 320, asFloat(6.0 / 10.0)},                 // −40 wraps to 320
        {5, 20, 10, asFloat(60 * (2 + 5.0 / 15)), 0.75f},     // a largest
        {5, 10, 20, asFloat(60 * (4 - 5.0 / 15)), 0.75f},     // b largest
        {0, 0, 0, -1, 0},                                     // all 0
        {7, 7, 7, 0, 0},                                      // a grey
    };
    for (const Case& c : cases) {
        ColorBox box{};
        box.mean[0] = c.mL;
        box.mean[1] = c.ma;
        box.mean[2] = c.mb;
        computeKeys(1, &box);
        const float largest = std::max(c.mL, std::max(c.ma, c.mb));
        EXPECT_EQ(box.hue, c.hue) << c.mL << " " << c.ma << " " << c.mb;
        EXPECT_EQ(box.saturation, c.saturation) << c.mL << " " << c.ma << " " << c.mb;
        // The product is formed in double and rounded to float once, so the expected value has to
        // follow the same steps to match exactly.
        EXPECT_EQ(box.value, float(double(largest) * double(0.032258064f)));
    }
}

TEST_F(PaletteTest, SortOrdersPutBoxesInTheirKeyOrder) {
    struct Means {
        float L, a, b;
    };
    // Chosen to force ties: three boxes share L = 20 and three share a = 3 or L = 20 in part, so
    // the second and third keys decide. The hues are about 339, -1, 356, 112 and 279, which gives
    // 1, 3, 4, 0, 2 for sort order 0.
    const Means means[] = {{20, 3, 9}, {0, 0, 0}, {20, 3, 4}, {5, 30, 1}, {20, 1, 30}};
    struct Case {
        int sortOrder;
        std::vector<uint32_t> order;
    } cases[] = {
        {0, {1, 3, 4, 0, 2}},  // hue −1 first, then hue ascending
        {1, {1, 3, 4, 2, 0}},  // L, then a, then b
        {2, {1, 4, 2, 0, 3}},  // a, then L, then b
        {3, {0, 1, 2, 3, 4}},  // as the splitting left them
    };
    for (const Case& c : cases) {
        std::vector<ColorBox> boxes(5, ColorBox{});
        for (size_t k = 0; k < boxes.size(); ++k) {
            boxes[k].mean[0] = means[k].L;
            boxes[k].mean[1] = means[k].a;
            boxes[k].mean[2] = means[k].b;
            boxes[k].count = uint32_t(k);
        }
        // Has to run before orderBoxes, because sort order 0 compares the hue computed here.
        computeKeys(5, boxes.data());
        orderBoxes(5, boxes.data(), c.sortOrder);
        std::vector<uint32_t> order;
        for (const ColorBox& box : boxes) order.push_back(box.count);
        EXPECT_EQ(order, c.order) << "sort order " << c.sortOrder;
    }
}

TEST_F(PaletteTest, SortOrder3KeepsTheBoxesOfTheSplitting) {
    uint32_t random = 3;
    for (int k = 0; k < cellCount; k += 5) {
        random = random * 1664525u + 1013904223u;
        cellsOf(histogram)[k] = int32_t(random >> 29);
    }
    const double N = usePixelCount();
    std::vector<ColorBox> split(64, ColorBox{});
    std::memset(split.data(), 0, sizeof(ColorBox) * 64);  // the padding too, for memcmp
    {
        // The inner block ends the life of these tables before the build below runs.
        Forms forms(services, histogram);
        ASSERT_EQ(splitBoxes(services, forms.tables, 64, 2, N, split.data()), 64);
    }
    // The build fills in the keys even when the sort order does not use them, and memcmp compares
    // whole records, so the expected boxes need them too.
    computeKeys(64, split.data());
    Built built = build(64, 2, 3, N);
    EXPECT_EQ(std::memcmp(built.boxes.data(), split.data(), sizeof(ColorBox) * 64), 0);
}

// --- realisation ------------------------------------------------------------

TEST_F(PaletteTest, ComponentLevelsClampAbove254AndTruncateBelow) {
    struct Case {
        float component;
        uint8_t level;
    } cases[] = {
        {0.0f, 0},
        {-0.5f, 0},
        {NAN, 0},
        {254.0f / 255.0f, 254},      // t = 254 exactly
        {254.5f / 255.0f, 255},      // between 254 and 255
        {253.99f / 255.0f, 253},
        {1.0f, 255},
        {3.0f, 255},
        {INFINITY, 255},
        {0.5f, 127},
    };
    // Exponent 1 leaves the component unchanged, so t is component × 255. Above 254 the level
    // jumps to 255, so 254.5 gives 255 while 253.99 is cut to 253. Negative values and NaN must
    // give 0.
    for (const Case& c : cases) EXPECT_EQ(paletteLevel(c.component, 1.0), c.level) << c.component;
    EXPECT_EQ(paletteLevel(0.25f, 0.5), 127);  // 0.25^0.5 × 255 = 127.5
}

TEST_F(PaletteTest, MeanZeroGivesTheRangeMinimumAndMean127ItsMaximum) {
    // a and b at their minimum 0; L from 0 to 100. Mean 127 lands a hair
    // above L 100, whose blue (0.9967 × 255 = 254.2) only the clamp makes 255.
    testModel.labRange = LabRange{100, 0, 0, 0, 0, 0, 100, 0.00001f, 0.00001f};
    testModel.settings.gammaRatio = 1.0f;
    // Ranges and means are set by hand and the pixel counts stay 0: the 2 passed to realisePalette
    // says how many records are boxes, and the 4 how many palette entries there are.
    ColorBox boxes[2] = {};
    boxes[0].range = rangeOf(0, 1, 0, 1, 0, 1);
    boxes[1].range = rangeOf(127, 128, 0, 1, 0, 1);
    boxes[1].mean[0] = 127;
    Palette palette{};
    PaletteMap map = realisePalette(services, runModel(), 4, 2, boxes, &palette);
    ASSERT_NE(map, nullptr);
    const RgbColor black = testModel.transforms.inverse(0, 0, 0, testModel.settings.darkLinear);
    EXPECT_EQ(palette.R[0], paletteLevel(black.r, 1.0));
    EXPECT_EQ(palette.G[0], paletteLevel(black.g, 1.0));
    EXPECT_EQ(palette.B[0], paletteLevel(black.b, 1.0));
    EXPECT_EQ(palette.R[1], 255);
    EXPECT_EQ(palette.G[1], 255);
    EXPECT_EQ(palette.B[1], 255);
    for (int k = 2; k < 4; ++k) EXPECT_EQ(palette.R[k] | palette.G[k] | palette.B[k], 0);
    EXPECT_EQ(map[0][0][0], 0);
    EXPECT_EQ(map[127][0][0], 1);
    // One step along b from the cell above lies outside box 1, so the map keeps its initial 0
    // there.
    EXPECT_EQ(map[127][0][1], 0);
    releasePaletteMap(services, map);
    releaseBuffer(&state, palette.R);
}

TEST_F(PaletteTest, MissingPaletteBlockReleasesTheMapAndGivesNone) {
    ColorBox box{};
    box.range = rangeOf(0, 1, 0, 1, 0, 1);
    const int before = platform::liveGlobalBlocks();
    platform::failGlobalAllocation(4);  // map: top, middle, cells; then the palette
    Palette palette{};
    EXPECT_EQ(realisePalette(services, runModel(), 4, 1, &box, &palette), nullptr);
    // The map is complete by the time the palette block fails, so all three of its blocks have to
    // be given back. The count includes the fixture's histogram, which stays allocated.
    EXPECT_EQ(platform::liveGlobalBlocks(), before);
    EXPECT_EQ(palette.R, nullptr);
}

}  // namespace
