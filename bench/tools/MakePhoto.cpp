// Writes the noisy photograph of NoisyPhoto.h made from a sample and prints
// its number of distinct colours.
//   make-photo SAMPLE.png OUT.png WIDTH HEIGHT [NOISE_SIGMA]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "NoisyPhoto.h"
#include "RgbImages.h"

namespace {

bool writePng(const char* path, const host::Image& image) {
    std::vector<uint8_t> file;
    std::string error;
    // The PNG is encoded in memory before the file is opened, so a failed encoding neither creates
    // nor truncates the output.
    if (!cli::encodePng(image, &file, &error, cli::PngCompression::photograph)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SAMPLE.png OUT.png WIDTH HEIGHT [NOISE_SIGMA]\n", argv[0]);
        return 2;
    }
    host::Image source;
    std::string error;
    if (!bench::readRgbImage(argv[1], &source, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // noisyPhoto blends each sample pixel with its right and lower neighbours and clamps the upper
    // left one to width - 2 and height - 2. With a side of 1 that index would be -1, and the
    // period of mirrored() would be 0.
    if (source.width < 2 || source.height < 2) {
        std::fprintf(stderr, "%s: need at least 2 x 2 pixels\n", argv[1]);
        return 1;
    }
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const double sigma = argc > 5 ? std::atof(argv[5]) : 6.0;
    if (width <= 0 || height <= 0) return 2;
    host::Image out(width, height, 3);
    out.pixels = bench::noisyPhoto(source.pixels, source.width, source.height, width, height, sigma);
    // One bit for each 24-bit colour: 2^24 bits are 2^21 bytes, so the count needs no sorting or
    // hashing however many pixels there are.
    std::vector<uint8_t> seen(size_t(1) << 21);
    size_t distinct = 0;
    for (size_t k = 0; k < out.pixels.size(); k += 3) {
        uint32_t key = uint32_t(out.pixels[k]) << 16 | uint32_t(out.pixels[k + 1]) << 8 | out.pixels[k + 2];
        // The upper 21 bits of the key choose the byte and the lower 3 the bit: colour (0, 0, 10)
        // has key 10, which is bit 2 of byte 1. The test must come before the bit is set on the
        // next line.
        if (!(seen[key >> 3] & (1u << (key & 7)))) ++distinct;
        seen[key >> 3] = uint8_t(seen[key >> 3] | (1u << (key & 7)));
    }
    std::printf("%d x %d, %zu distinct colours\n", width, height, distinct);
    if (!writePng(argv[2], out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
