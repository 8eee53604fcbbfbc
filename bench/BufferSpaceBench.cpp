// The whole Start on a noisy photograph of 8 and 24 megapixels at the default
// settings, on all the cores the process may use, under three hosts: one
// without buffer procs (all work memory from global memory), one whose procs
// give whatever is asked, and one whose procs hold at most 64 MiB at once, as
// hosts that limit their buffer space do. The buffers such a host refuses
// come from global memory, so the last should run within a few percent of
// the first. The host's buffers are fresh pages like the native stand-in's
// global memory, so that the three differ in where the plug-in puts its
// buffers only. Reports the time per run, the peak of the host's buffers and of
// global memory, and how many requests the host refused.
//   BufferSpaceBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "parameters/FilterParameters.h"
#include "platform/Testing.h"
#include "tools/NoisyPhoto.h"
#include "tools/RgbImages.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

constexpr int64_t limitedSpace = int64_t(64) << 20;

const host::Image& photoOf(int megapixels) {
    static std::vector<std::pair<int, host::Image>> photos;  // made once per size
    for (const auto& made : photos)
        if (made.first == megapixels) return made.second;
    host::Image source;
    std::string error;
    if (!bench::readRgbImage(std::string(ZELVO_SOURCE_DIR) + "/samples/coffee.png", &source, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = int(std::lround(megapixels * 1e6 / width));
    host::Image image(width, height, 3);
    image.pixels = bench::noisyPhoto(source.pixels, source.width, source.height, width, height);
    photos.emplace_back(megapixels, std::move(image));
    return photos.back().second;
}

enum Buffers { noProcs, unlimited, limited };

// Arguments: megapixels, then the host's buffers (Buffers).
void BM_StartUnderHostBuffers(benchmark::State& state) {
    const host::Image& photo = photoOf(int(state.range(0)));
    const auto buffers = Buffers(state.range(1));
    int64_t hostPeak = 0, refused = 0;
    size_t globalPeak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::resetTestState();
        host::Host host(ENTRYPOINT);
        host.bufferProcs = buffers == noProcs ? host::BufferProcsOffer::none
                                              : host::BufferProcsOffer::version2;
        host.bufferSpaceLimit = buffers == limited ? limitedSpace : 0;
        host.patternedBuffers = false;  // fresh pages, as the plug-in's own memory
        host.setImage(photo);
        host.call(filterSelectorParameters);
        static_cast<FilterParameters*>(host.parameterHandle()->block)->dialogPending = 0;
        const size_t before = platform::liveGlobalBytes();
        platform::resetTestState();
        state.ResumeTiming();
        const int16_t result = host.call(filterSelectorStart);
        state.PauseTiming();
        if (result != 0) state.SkipWithError("Start failed");
        globalPeak = platform::peakGlobalBytes() - before;
        hostPeak = host.peakHostBufferBytes();
        refused = host.allocationCalls() - host.grantedAllocations();
        state.ResumeTiming();
    }
    state.counters["hostMB"] = double(hostPeak) / 1e6;
    state.counters["globalMB"] = double(globalPeak) / 1e6;
    state.counters["refused"] = double(refused);
}

void sizesAndHosts(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"MP", "buffers"});
    for (int megapixels : {8, 24})
        for (int buffers : {noProcs, unlimited, limited}) benchmark->Args({megapixels, buffers});
}

}  // namespace

BENCHMARK(BM_StartUnderHostBuffers)
    ->Apply(sizesAndHosts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_MAIN();
