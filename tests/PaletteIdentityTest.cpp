// The palette build reads its statistics from cumulative tables; walking the
// cells is the straightforward form. These tests build the palette both ways
// on random histograms (sparse, dense, clustered, and one whose cells are too
// full for 32-bit index products) and on the histograms of the two sample
// photographs, for every initial step, several colour counts and every sort
// order, and require the same boxes in the same order, the same palette, the
// same map and the same progress reports.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestModel.h"
#include "TestSupport.h"
#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "palette/BoxSplitting.h"
#include "palette/Palette.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/Progress.h"
#include "plugin/RunServices.h"

using namespace testing_support;

namespace {

// Cell counts in flat L-a-b order, with the Lab range they were counted in.
struct CellCounts {
    std::vector<int32_t> cells = std::vector<int32_t>(cellCount, 0);
    LabRange range{100, 60, 60, 0, -60, -60, 100, 120, 120};
};

CellCounts sparseCounts(uint32_t seed, int occupied, int32_t largest) {
    CellCounts counts;
    std::mt19937 random(seed);
    for (int k = 0; k < occupied; ++k)
        counts.cells[random() % cellCount] += 1 + int32_t(random() % uint32_t(largest));
    return counts;
}

CellCounts denseCounts(uint32_t seed) {
    CellCounts counts;
    std::mt19937 random(seed);
    for (int32_t& cell : counts.cells) cell = int32_t(random() % 40);
    return counts;
}

CellCounts clusteredCounts(uint32_t seed) {
    CellCounts counts;
    std::mt19937 random(seed);
    for (int cluster = 0; cluster < 6; ++cluster) {
        std::normal_distribution<double> L(random() % 128, 2 + random() % 12);
        std::normal_distribution<double> a(random() % 32, 1 + random() % 4);
        std::normal_distribution<double> b(random() % 32, 1 + random() % 4);
        for (int pixel = 0; pixel < 20000; ++pixel) {
            int Lq = int(L(random)), aq = int(a(random)), bq = int(b(random));
            if (Lq < 0 || Lq >= 128 || aq < 0 || aq >= 32 || bq < 0 || bq >= 32) continue;
            ++counts.cells[flatCellIndex(Lq, aq, bq)];
        }
    }
    return counts;
}

// The histogram passes 1 and 2 would count at the default settings.
CellCounts photoCounts(const char* name) {
    host::Image photo = samplePhoto(name);
    EXPECT_GT(photo.width, 0) << name;
    CellCounts counts;
    testModel.labRange = startedLabRange();
    for (size_t p = 0; p < photo.pixels.size(); p += 3) {
        LabColor lab = conditionPixel(testModel, photo.pixels[p], photo.pixels[p + 1], photo.pixels[p + 2]).lab;
        includeInRange(&testModel.labRange, lab.L, lab.a, lab.b);
    }
    finishLabRange(&testModel.labRange);
    counts.range = testModel.labRange;
    for (size_t p = 0; p < photo.pixels.size(); p += 3) {
        LabColor lab = conditionPixel(testModel, photo.pixels[p], photo.pixels[p + 1], photo.pixels[p + 2]).lab;
        CellCoordinates cell = cellOf(testModel.labRange, lab.L, lab.a, lab.b);
        EXPECT_TRUE(insideCellTable(cell));
        if (insideCellTable(cell)) ++counts.cells[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
    }
    return counts;
}

struct Source {
    const char* name;
    CellCounts (*make)();
};

const Source sources[] = {
    {"Sparse50", [] { return sparseCounts(1, 50, 1000); }},
    {"Sparse400", [] { return sparseCounts(2, 400, 30); }},
    {"SparseOverfull", [] { return sparseCounts(3, 100, 20000000); }},
    {"Dense", [] { return denseCounts(4); }},
    {"Clustered", [] { return clusteredCounts(5); }},
    {"Clustered2", [] { return clusteredCounts(6); }},
    {"Coffee", [] { return photoCounts("coffee.png"); }},
    {"Chelsea", [] { return photoCounts("chelsea.png"); }},
};

int orderAtStepOne(int colorCount) {
    return colorCount == 2 ? 0 : colorCount == 16 ? 1 : colorCount == 64 ? 2 : 3;
}

// Everything one build leaves behind, copied out of work memory.
struct BuildResult {
    std::vector<ColorBox> boxes;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> map;
    std::vector<ProgressCall> progress;
};

class PaletteIdentityTest : public PluginTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        bindState(host, &state);
        useDefaultSettings();
        histogram = createHistogram(services);
        ASSERT_NE(histogram, nullptr);
    }
    void TearDown() override {
        releaseHistogram(services, histogram);
        PluginTest::TearDown();
    }

    // Fills the histogram; the pixel count is the histogram's total.
    double load(const CellCounts& counts) {
        std::memcpy(cellsOf(histogram), counts.cells.data(), sizeof(int32_t) * cellCount);
        testModel.labRange = counts.range;
        double total = 0;
        for (int32_t cell : counts.cells) total += cell;
        return total;
    }

    // The colour model as the run hands it to the palette build.
    static RealisationModel runModel() {
        return {testModel.labRange, testModel.transforms.inverse, testModel.settings.darkLinear, testModel.settings.gammaRatio};
    }

    BuildResult build(int colorCount, int step, int sortOrder, double N, StatisticsForm form) {
        BuildResult result;
        result.boxes.assign(size_t(colorCount), ColorBox{});
        std::memset(result.boxes.data(), 0, sizeof(ColorBox) * size_t(colorCount));
        Palette palette{};
        progressStart(&state, &progress);
        host.progress.clear();
        PaletteMap map = buildPalette(services, runModel(), colorCount, step, sortOrder, N,
                                      histogram, result.boxes.data(), &palette, form);
        EXPECT_NE(map, nullptr);
        if (map == nullptr) return result;
        result.palette.assign(palette.R, palette.R + 3 * colorCount);
        result.map.assign(cellsOf(map), cellsOf(map) + cellCount);
        result.progress = host.progress;
        releasePaletteMap(services, map);
        releaseBuffer(&state, palette.R);
        return result;
    }

    PluginState state;
    ProgressScale progress{};
    RunServices services{&state, &progress};
    ColorHistogram histogram = nullptr;
};

TEST_P(PaletteIdentityTest, CumulativeTablesGiveTheBoxesPaletteAndMapOfTheCellWalk) {
    const Source& source = sources[GetParam()];
    const double N = load(source.make());
    for (int colorCount : {2, 16, 64, 256})
        for (int step : {1, 2, 4}) {
            if (step * step * step > colorCount) continue;  // the settings never allow it
            for (int sortOrder = 0; sortOrder < 4; ++sortOrder) {
                // Walking a whole-space box is slow: at step 1 each colour
                // count meets one sort order, and all four orders meet step 1.
                if (step == 1 && sortOrder != orderAtStepOne(colorCount)) continue;
                SCOPED_TRACE(std::string(source.name) + " colours " + std::to_string(colorCount) +
                             " step " + std::to_string(step) + " order " +
                             std::to_string(sortOrder));
                BuildResult fast = build(colorCount, step, sortOrder, N, StatisticsForm::cumulative);
                BuildResult walked = build(colorCount, step, sortOrder, N, StatisticsForm::walk);
                ASSERT_EQ(fast.boxes.size(), walked.boxes.size());
                EXPECT_EQ(std::memcmp(fast.boxes.data(), walked.boxes.data(),
                                      sizeof(ColorBox) * fast.boxes.size()),
                          0);
                EXPECT_EQ(fast.palette, walked.palette);
                EXPECT_EQ(fast.map, walked.map);
                ASSERT_EQ(fast.progress.size(), walked.progress.size());
                for (size_t k = 0; k < fast.progress.size(); ++k)
                    EXPECT_EQ(fast.progress[k].done, walked.progress[k].done) << k;
                EXPECT_GT(fast.boxes[0].count, 0u);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Histograms, PaletteIdentityTest,
                         ::testing::Range(0, int(sizeof(sources) / sizeof(sources[0]))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sources[info.param].name);
                         });

}  // namespace
