// Makes a large noisy photograph from a sample: the sample tiled with mirror
// images, warped by slow waves so that the tiles do not repeat exactly, and
// with Gaussian-like sensor noise on every channel. The same arguments always
// give the same file.
//   make-photo SAMPLE.png OUT.png WIDTH HEIGHT [NOISE_SIGMA]
#include <spng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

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

// Mirror-repeats a coordinate into 0 .. size − 1.
double mirrored(double v, int size) {
    double period = 2.0 * (size - 1);
    v = std::fmod(v, period);
    if (v < 0) v += period;
    return v > size - 1 ? period - v : v;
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
    out.pixels.resize(size_t(width) * height * 3);
    const double scale = 1.6;  // output pixels per sample pixel
    uint64_t random = 0x9E3779B97F4A7C15ull;
    auto uniform = [&random]() {  // xorshift64*, 0 .. 1
        random ^= random >> 12;
        random ^= random << 25;
        random ^= random >> 27;
        return double((random * 2685821657736338717ull) >> 11) / 9007199254740992.0;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sx = x / scale + 9.0 * std::sin(y / 53.0) + 4.0 * std::sin((x + y) / 131.0);
            double sy = y / scale + 7.0 * std::cos(x / 67.0);
            sx = mirrored(sx, source.width);
            sy = mirrored(sy, source.height);
            int x0 = std::min(int(sx), source.width - 2), y0 = std::min(int(sy), source.height - 2);
            double fx = sx - x0, fy = sy - y0;
            const uint8_t* p = &source.pixels[(size_t(y0) * source.width + x0) * 3];
            const size_t down = size_t(source.width) * 3;
            uint8_t* q = &out.pixels[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                double top = p[c] * (1 - fx) + p[c + 3] * fx;
                double bottom = p[down + c] * (1 - fx) + p[down + c + 3] * fx;
                double noise = (uniform() + uniform() + uniform() + uniform() - 2.0) * sigma * 1.7320508;
                double v = std::floor(top * (1 - fy) + bottom * fy + noise + 0.5);
                q[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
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
