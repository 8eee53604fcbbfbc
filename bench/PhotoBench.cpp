// The whole Start through our host (the filter alone, image in memory) on a
// photograph from a file and on the two samples, at 16 and 256 colours,
// plain and with error diffusion at 100 %: the time of a run, its peak work
// memory per pixel, and the dithered run's time over the plain one's, from
// pairs of runs made one after the other so that both see the same machine.
// The workers follow the processors the process may use: run it under
// taskset for the scaling over cores.
//
// The photograph is not kept in the repository; make one (24 megapixels,
// about 1.5 million colours, which diffusion drives far outside the image's
// own Lab range) and name it in ZELVO_BENCH_PHOTO:
//   convert samples/chelsea.png -filter Lanczos -resize 6000x4000!
//           -attenuate 0.15 +noise Gaussian /tmp/noisy24.png   (one line)
//   ZELVO_BENCH_PHOTO=/tmp/noisy24.png build/native/bench/PhotoBench
//   ZELVO_BENCH_PHOTO=/tmp/noisy24.png taskset -c 0-3 build/native/bench/PhotoBench
//
// Arguments: picture (0 the photograph, 1 chelsea, 2 coffee), colours, and
// for BM_Photo the strength of diffusion (0 for none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>

#include "host/Host.h"
#include "parameters/FilterParameters.h"
#include "platform/Testing.h"
#include "tools/RgbImages.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

const host::Image* pictureOf(int picture, std::string* error) {
    static host::Image images[3];
    static bool read[3] = {false, false, false};
    if (read[picture]) return &images[picture];
    std::string path;
    if (picture == 0) {
        const char* photo = std::getenv("ZELVO_BENCH_PHOTO");
        if (photo == nullptr) {
            *error = "set ZELVO_BENCH_PHOTO to a photograph (see bench/PhotoBench.cpp)";
            return nullptr;
        }
        path = photo;
    } else {
        path = std::string(ZELVO_SOURCE_DIR) + "/samples/" + (picture == 1 ? "chelsea.png" : "coffee.png");
    }
    if (!bench::readRgbImage(path, &images[picture], error)) return nullptr;
    read[picture] = true;
    return &images[picture];
}

struct Run {
    double seconds;
    size_t peakBytes;
};

// One Start on a fresh host, timed alone.
Run runOnce(const host::Image& picture, int colors, int strength) {
    platform::resetTestState();
    host::Host host(ENTRYPOINT);
    host.bufferProcs = host::BufferProcsOffer::none;
    host.setImage(picture);
    host.call(filterSelectorParameters);
    auto* parameters = static_cast<FilterParameters*>(host.parameterHandle()->block);
    parameters->dialogPending = 0;
    parameters->numberOfColors = int16_t(colors);
    if (strength != 0) {
        parameters->errorDiffusion = 1;
        parameters->diffusionStrength = int16_t(strength);
    }
    const size_t before = platform::liveGlobalBytes();
    platform::resetTestState();
    const auto start = std::chrono::steady_clock::now();
    const int16_t result = host.call(filterSelectorStart);
    const auto end = std::chrono::steady_clock::now();
    if (result != 0) std::fprintf(stderr, "Start failed: %d\n", result);
    return {std::chrono::duration<double>(end - start).count(), platform::peakGlobalBytes() - before};
}

void countersOf(benchmark::State& state, const host::Image& picture, size_t peak) {
    const double pixels = double(picture.width) * picture.height;
    state.counters["megapixels"] = pixels / 1e6;
    state.counters["bytesPerPixel"] = double(peak) / pixels;
    cpu_set_t allowed;
    state.counters["processors"] = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

void BM_Photo(benchmark::State& state) {
    std::string error;
    const host::Image* picture = pictureOf(int(state.range(0)), &error);
    if (picture == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t peak = 0;
    for (auto _ : state) {
        const Run run = runOnce(*picture, int(state.range(1)), int(state.range(2)));
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakBytes);
    }
    countersOf(state, *picture, peak);
}

// Plain, then dithered, each pair on the same machine state; the median of
// the pairs' ratios.
void BM_DitherOverPlain(benchmark::State& state) {
    std::string error;
    const host::Image* picture = pictureOf(int(state.range(0)), &error);
    if (picture == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> ratios;
    size_t peak = 0;
    for (auto _ : state) {
        const Run plain = runOnce(*picture, int(state.range(1)), 0);
        const Run dithered = runOnce(*picture, int(state.range(1)), 100);
        state.SetIterationTime(plain.seconds + dithered.seconds);
        ratios.push_back(dithered.seconds / plain.seconds);
        peak = std::max(peak, dithered.peakBytes);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ditheredOverPlain"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    countersOf(state, *picture, peak);
}

void photoCases(benchmark::internal::Benchmark* benchmark) {
    for (int picture : {0, 1, 2})
        for (int colors : {16, 256})
            for (int strength : {0, 100}) benchmark->Args({picture, colors, strength});
}

void ratioCases(benchmark::internal::Benchmark* benchmark) {
    for (int picture : {0, 1, 2})
        for (int colors : {16, 256}) benchmark->Args({picture, colors});
}

}  // namespace

BENCHMARK(BM_Photo)->Apply(photoCases)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DitherOverPlain)->Apply(ratioCases)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
