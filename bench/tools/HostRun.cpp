// The filter alone through our host, as the library runs it: the module
// loaded with dlopen, one host per run with no buffer procs, the image in
// memory; prints the median and best seconds of the runs (the host's copy of
// the image is made before each run and not counted). The baseline of
// bench/python/reduce_bench.py.
//   host-run MODULE IMAGE.png RUNS [COLORS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RgbImages.h"
#include "host/Host.h"
#include "parameters/FilterParameters.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MODULE IMAGE.png RUNS [COLORS]\n", argv[0]);
        return 2;
    }
    std::string error;
    auto module = host::PluginModule::load(argv[1], &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    host::Image image;
    if (!bench::readRgbImage(argv[2], &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int runs = std::max(1, std::atoi(argv[3]));
    const int colors = argc > 4 ? std::atoi(argv[4]) : 256;
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        host::Host host(module->entry());
        host.pluginMemory = module->globalMemory();
        host.bufferProcs = host::BufferProcsOffer::none;
        host.setImage(image);
        host.call(filterSelectorParameters);
        auto* parameters = static_cast<FilterParameters*>(host.parameterHandle()->block);
        parameters->dialogPending = 0;
        parameters->numberOfColors = int16_t(colors);
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = host.runFilter();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != noErr) {
            std::fprintf(stderr, "the module returned %d\n", result);
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median %.4f best %.4f\n", seconds[seconds.size() / 2], seconds.front());
    return 0;
}
