// Writes the noisy photograph of NoisyPhoto.h made from a sample and prints
// its number of distinct colours.
//   make-photo SAMPLE.png OUT.png WIDTH HEIGHT [NOISE_SIGMA]
#include <spng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "NoisyPhoto.h"

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

bool readPng(const char* path, Rgb* image) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    size_t size = 0;
    bool ok = spng_get_ihdr(context, &header) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_RGB8, &size) == 0;
    if (ok) {
        image->width = int(header.width);
        image->height = int(header.height);
        image->pixels.resize(size);
        ok = spng_decode_image(context, image->pixels.data(), size, SPNG_FMT_RGB8, 0) == 0;
    }
    spng_ctx_free(context);
    return ok;
}

bool writePng(const char* path, const Rgb& image) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_ihdr header{};
    header.width = uint32_t(image.width);
    header.height = uint32_t(image.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context, &header);
    int code = spng_encode_image(context, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    int error = 0;
    void* buffer = code == 0 ? spng_get_png_buffer(context, &length, &error) : nullptr;
    spng_ctx_free(context);
    if (buffer == nullptr) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(buffer), std::streamsize(length));
    free(buffer);
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SAMPLE.png OUT.png WIDTH HEIGHT [NOISE_SIGMA]\n", argv[0]);
        return 2;
    }
    Rgb source;
    if (!readPng(argv[1], &source) || source.width < 2 || source.height < 2) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const double sigma = argc > 5 ? std::atof(argv[5]) : 6.0;
    if (width <= 0 || height <= 0) return 2;
    Rgb out;
    out.width = width;
    out.height = height;
    out.pixels = bench::noisyPhoto(source.pixels, source.width, source.height, width, height, sigma);
    std::vector<uint8_t> seen(size_t(1) << 21);
    size_t distinct = 0;
    for (size_t k = 0; k < out.pixels.size(); k += 3) {
        uint32_t key = uint32_t(out.pixels[k]) << 16 | uint32_t(out.pixels[k + 1]) << 8 | out.pixels[k + 2];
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
