// The whole Start through our host on photographs of 1, 8 and 24 megapixels,
// at the default settings and at High shading with 16 colours. Reports the
// time per run and the peak work memory (all of it from global memory here:
// the host offers no buffer procs).
#include <benchmark/benchmark.h>

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/Host.h"
#include "platform/Testing.h"
#include "plugin/FilterParameters.h"

extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

host::Image decodeSample(const char* name) {
    std::ifstream in(std::string(ZELVO_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header;
    spng_get_ihdr(context, &header);
    size_t size = 0;
    spng_decoded_image_size(context, SPNG_FMT_RGB8, &size);
    host::Image image(int(header.width), int(header.height), 3);
    spng_decode_image(context, image.pixels.data(), size, SPNG_FMT_RGB8, 0);
    spng_ctx_free(context);
    return image;
}

// The photograph scaled (bilinear) to about `megapixels`, 3:2.
host::Image photoOf(double megapixels) {
    static const host::Image source = decodeSample("coffee.png");
    int width = int(std::sqrt(megapixels * 1e6 * 1.5));
    int height = int(megapixels * 1e6 / width);
    host::Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        double sy = (y + 0.5) * source.height / height - 0.5;
        int y0 = std::max(0, std::min(source.height - 2, int(sy)));
        double fy = std::min(1.0, std::max(0.0, sy - y0));
        for (int x = 0; x < width; ++x) {
            double sx = (x + 0.5) * source.width / width - 0.5;
            int x0 = std::max(0, std::min(source.width - 2, int(sx)));
            double fx = std::min(1.0, std::max(0.0, sx - x0));
            for (int c = 0; c < 3; ++c) {
                double top = source.at(y0, x0)[c] * (1 - fx) + source.at(y0, x0 + 1)[c] * fx;
                double bottom = source.at(y0 + 1, x0)[c] * (1 - fx) + source.at(y0 + 1, x0 + 1)[c] * fx;
                image.at(y, x)[c] = uint8_t(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    }
    return image;
}

void runStart(benchmark::State& state, bool highShading16) {
    const double megapixels = double(state.range(0));
    host::Image photo = photoOf(megapixels);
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
        if (highShading16) {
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

void BM_StartDefaults(benchmark::State& state) { runStart(state, false); }
void BM_StartHighShading16(benchmark::State& state) { runStart(state, true); }

}  // namespace

BENCHMARK(BM_StartDefaults)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StartHighShading16)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
