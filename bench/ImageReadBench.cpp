// The tool's image readers (cli/ImageFiles.h) on whole files: reading and
// decoding a file (readImageFile), and decoding bytes already in memory
// (decodeImage), so that the two costs show apart. Each file named on the
// command line after the benchmark's own options is measured; without one,
// the 24-megapixel noisy photograph of the other benchmarks is written as a
// PNG (our own encoder's photograph compression) and as a PPM to a scratch
// folder. bench/make-noisy-photo.py makes a photograph as Pillow writes it.
//   ImageReadBench [--benchmark_...] [FILE ...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/ImageFiles.h"
#include "tools/NoisyPhoto.h"
#include "tools/RgbImages.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The noisy 6000 × 4000 photograph of StartBench, as PNG and PPM files.
std::vector<std::string> writePhotographs() {
    host::Image source;
    std::string error;
    if (!bench::readRgbImage(std::string(ZELVO_SOURCE_DIR) + "/samples/coffee.png", &source,
                             &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    host::Image photo(6000, 4000, 3);
    photo.pixels = bench::noisyPhoto(source.pixels, source.width, source.height, 6000, 4000);
    char folder[] = "/tmp/zelvo-read-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::exit(1);
    std::vector<uint8_t> png;
    if (!cli::encodePng(photo, &png, &error, cli::PngCompression::photograph)) std::exit(1);
    const std::vector<std::string> paths = {std::string(folder) + "/photo-24mp.png",
                                            std::string(folder) + "/photo-24mp.ppm"};
    if (!writeBytes(paths[0], png) || !writeBytes(paths[1], cli::encodePpm(photo))) std::exit(1);
    return paths;
}

void readFile(benchmark::State& state, const std::string& path) {
    size_t pixels = 0;
    for (auto _ : state) {
        cli::InputImage input;
        std::string error;
        if (!cli::readImageFile(path, &input, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        pixels = input.image.pixels.size() / size_t(input.image.planes);
        benchmark::DoNotOptimize(input.image.pixels.data());
    }
    state.counters["MP"] = double(pixels) / 1e6;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

void decodeInMemory(benchmark::State& state, const std::string& path) {
    const std::vector<uint8_t> bytes = fileBytes(path);
    for (auto _ : state) {
        cli::InputImage input;
        std::string error;
        if (!cli::decodeImage(bytes, &input, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(input.image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> paths(argv + 1, argv + argc);
    const bool made = paths.empty();
    if (made) paths = writePhotographs();
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.rfind('/') + 1);
        benchmark::RegisterBenchmark(("read/" + name).c_str(), readFile, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + name).c_str(), decodeInMemory, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (made)
        for (const std::string& path : paths) std::remove(path.c_str());
    return 0;
}
