// The whole Start through our host (the filter alone, image in memory) on noisy
// photographs of 1, 2, 8 and 24 megapixels (2 is the page's benchmark,
// bench/page-bench.py), on one core and on all the cores the
// process may use, at the default settings and at High shading with 16
// colours, each with and without error diffusion at 100 %. Reports the time
// per run and the peak work memory (all of it from global memory here: the
// host offers no buffer procs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "OneCore.h"
#include "host/Host.h"
#include "platform/Testing.h"
#include "parameters/FilterParameters.h"
#include "tools/NoisyPhoto.h"
#include "tools/RgbImages.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

using testing_support::OneCore;

namespace {

host::Image decodeSample(const char* name) {
    host::Image image;
    std::string error;
    if (!bench::readRgbImage(std::string(ZELVO_SOURCE_DIR) + "/samples/" + name, &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return image;
}

// The noisy photograph of about `megapixels`, 3:2 (24 gives 6000 × 4000).
host::Image photoOf(double megapixels) {
    static const host::Image source = decodeSample("coffee.png");
    int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    int height = int(std::lround(megapixels * 1e6 / width));
    host::Image image(width, height, 3);
    image.pixels = bench::noisyPhoto(source.pixels, source.width, source.height, width, height);
    return image;
}

struct Settings {
    bool highShading16 = false;
    bool diffusion = false;
};

void runStart(benchmark::State& state, Settings settings) {
    const double megapixels = double(state.range(0));
    static std::vector<std::pair<double, host::Image>> photos;  // made once per size
    auto made = std::find_if(photos.begin(), photos.end(),
                             [&](const auto& photo) { return photo.first == megapixels; });
    if (made == photos.end()) made = photos.insert(photos.end(), {megapixels, photoOf(megapixels)});
    const host::Image& photo = made->second;
    OneCore pinned(state.range(1) == 1);
    size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::resetTestState();
        host::Host host(ENTRYPOINT);
        host.bufferProcs = host::BufferProcsOffer::none;
        host.setImage(photo);
        host.call(filterSelectorParameters);
        auto* parameters = static_cast<FilterParameters*>(host.parameterHandle()->block);
        parameters->dialogPending = 0;
        if (settings.diffusion) {
            parameters->errorDiffusion = 1;
            parameters->diffusionStrength = 100;
        }
        if (settings.highShading16) {
            parameters->flags = uint16_t(parameters->flags & ~flagShadingMask);
            parameters->numberOfColors = 16;
        }
        size_t before = platform::liveGlobalBytes();
        platform::resetTestState();
        state.ResumeTiming();
        int16_t result = host.call(filterSelectorStart);
        state.PauseTiming();
        if (result != 0) state.SkipWithError("Start failed");
        peak = platform::peakGlobalBytes() - before;
        state.ResumeTiming();
    }
    state.counters["peakMB"] = double(peak) / 1e6;
    state.counters["bytesPerPixel"] = double(peak) / double(photo.width) / photo.height;
}

void BM_StartDefaults(benchmark::State& state) { runStart(state, {}); }
void BM_StartDiffusion(benchmark::State& state) { runStart(state, {false, true}); }
void BM_StartHighShading16(benchmark::State& state) { runStart(state, {true, false}); }
void BM_StartHighShading16Diffusion(benchmark::State& state) { runStart(state, {true, true}); }

// Arguments: megapixels, and 1 for one core or 0 for all the cores allowed.
void sizesAndCores(benchmark::internal::Benchmark* benchmark) {
    for (int megapixels : {1, 2, 8, 24})
        for (int oneCore : {1, 0}) benchmark->Args({megapixels, oneCore});
}

}  // namespace

BENCHMARK(BM_StartDefaults)->Apply(sizesAndCores)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartDiffusion)->Apply(sizesAndCores)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartHighShading16)->Apply(sizesAndCores)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartHighShading16Diffusion)
    ->Apply(sizesAndCores)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_MAIN();
