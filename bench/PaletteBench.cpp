// The whole palette build (initial partition, splitting, ordering,
// realisation) on the histograms of the two sample photographs and of an
// image of uniform noise, with statistics read from the cumulative tables and
// by walking the cells. The histograms come from the colour model at the
// default settings, as passes 1 and 2 would count them.
//
// Arguments: form (0 cumulative, 1 walk), initial step, colour count, source
// (0 coffee, 1 chelsea, 2 noise).
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "TestModel.h"
#include "TestBytes.h"
#include "cli/ImageFiles.h"
#include "color/Conditioning.h"
#include "color/LabRange.h"
#include "color/LabTransforms.h"
#include "color/WorkingSettings.h"
#include "palette/BoxSplitting.h"
#include "palette/Palette.h"
#include "parameters/FilterParameters.h"
#include "plugin/Memory.h"
#include "plugin/PluginState.h"
#include "plugin/RunServices.h"

namespace {

// Three bytes a pixel, with no padding between rows. The default value, 0 × 0 with no bytes,
// stands for a sample that could not be used.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

Pixels decodeSample(const char* name) {
    cli::InputImage input;
    std::string error;
    // A file with an alpha or a single grey plane is turned away like an unreadable one, because
    // Build steps through the bytes three at a time.
    if (!cli::readImageFile(std::string(ZELVO_SOURCE_DIR) + "/samples/" + name, &input, &error) ||
        input.image.planes != 3)
        return Pixels();
    return Pixels{input.image.width, input.image.height, std::move(input.image.pixels)};
}

// A linear congruential generator modulo 2^32 with a fixed seed, so that each run measures the
// same image. The level is the top byte of the state, as the low bits of such a generator repeat
// after short periods.
Pixels noiseImage(int width, int height) {
    Pixels image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t state = 12345;
    for (uint8_t& level : image.rgb) {
        state = state * 1664525u + 1013904223u;
        level = uint8_t(state >> 24);
    }
    return image;
}

// A build's surroundings: a state on a bare record (no progress callback),
// default working settings and the image's histogram and Lab range.
class Build {
public:
    // Reads the image twice: the first pass finds the Lab range, and only when that is finished
    // can the second place colours in cells, since a cell's coordinates depend on the range. Both
    // passes must condition pixels alike.
    explicit Build(const Pixels& image) {
        // The state has no initialiser of its own, so it is cleared before the record is attached
        // and before createHistogram receives it through services_.
        std::memset(&state_, 0, sizeof(state_));
        state_.hostRecord = &record_;
        const FilterParameters parameters = testing_support::defaultParameters();
        testModel.settings = deriveWorkingSettings(&parameters);
        testModel.transforms = selectTransforms(testModel.settings.standardCie);
        histogram_ = createHistogram(services_);
        pixelCount_ = double(image.width) * image.height;
        testModel.labRange = startedLabRange();
        for (size_t p = 0; p < image.rgb.size(); p += 3) {
            LabColor lab = conditionPixel(testModel, image.rgb[p], image.rgb[p + 1], image.rgb[p + 2]).lab;
            includeInRange(&testModel.labRange, lab.L, lab.a, lab.b);
        }
        finishLabRange(&testModel.labRange);
        // testModel is shared and the next Build overwrites its range, so this image's range is
        // kept here for run(). The settings and transforms may stay shared, as each Build derives
        // them from the same defaults.
        labRange_ = testModel.labRange;
        int32_t* cells = cellsOf(histogram_);
        for (size_t p = 0; p < image.rgb.size(); p += 3) {
            LabColor lab = conditionPixel(testModel, image.rgb[p], image.rgb[p + 1], image.rgb[p + 2]).lab;
            CellCoordinates cell = cellOf(testModel.labRange, lab.L, lab.a, lab.b);
            // A colour outside the table is left out of the histogram but still counts in
            // pixelCount_.
            if (insideCellTable(cell)) ++cells[flatCellIndex(cell.Lq, cell.aq, cell.bq)];
        }
    }
    ~Build() { releaseHistogram(services_, histogram_); }

    // One complete build. The map and the palette's buffer are released within the call, so
    // repeated iterations do not pile up memory, and their release is part of the measured time.
    void run(int step, int colorCount, StatisticsForm form) {
        std::vector<ColorBox> boxes(static_cast<size_t>(colorCount));
        Palette palette{};
        const RealisationModel model = {labRange_, testModel.transforms.inverse, testModel.settings.darkLinear,
                                        testModel.settings.gammaRatio};
        PaletteMap map = buildPalette(services_, model, colorCount, step, 1, pixelCount_,
                                      histogram_, boxes.data(), &palette, form);
        benchmark::DoNotOptimize(map);
        releasePaletteMap(services_, map);
        releaseBuffer(&state_, palette.R);
    }

private:
    FilterRecord record_{};
    PluginState state_;
    ProgressScale progress_{};
    // Points into this same object, so a Build must not be copied or moved; a copy would also
    // release the histogram a second time.
    RunServices services_{&state_, &progress_};
    ColorHistogram histogram_ = nullptr;
    LabRange labRange_{};
    double pixelCount_ = 0;
};

// The first call makes all three builds, whichever is asked for. BM_BuildPalette calls this ahead
// of its loop, which keeps decoding and counting out of the timing.
Build& buildFor(int source) {
    static Build coffee(decodeSample("coffee.png"));
    static Build chelsea(decodeSample("chelsea.png"));
    static Build noise(noiseImage(600, 400));
    return source == 0 ? coffee : source == 1 ? chelsea : noise;
}

void BM_BuildPalette(benchmark::State& bench) {
    const auto form = bench.range(0) == 0 ? StatisticsForm::cumulative : StatisticsForm::walk;
    const int step = int(bench.range(1));
    const int colorCount = int(bench.range(2));
    Build& build = buildFor(int(bench.range(3)));
    for (auto _ : bench) build.run(step, colorCount, form);
    static const char* sources[] = {"coffee", "chelsea", "noise"};
    bench.SetLabel(std::string(form == StatisticsForm::walk ? "walk " : "cumulative ") +
                   sources[bench.range(3)]);
}

void arguments(benchmark::internal::Benchmark* bench) {
    for (int source = 0; source < 3; ++source)
        for (int colorCount : {256, 16})
            for (int step : {1, 2, 4}) {
                // Step 4 cubed is 64, more than 16 colours, so it runs with 256 only; step 2 gives
                // 8 and runs with both. That leaves five pairs, or 30 cases over the forms and
                // sources.
                if (step * step * step > colorCount) continue;  // the settings never allow it
                for (int form = 0; form < 2; ++form) bench->Args({form, step, colorCount, source});
            }
}

}  // namespace

BENCHMARK(BM_BuildPalette)->Apply(arguments)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
