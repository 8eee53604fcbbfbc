// Test tool: converts an 8-bit PNG (samples/) to a binary PPM (P6, maxval 255)
// with libspng, so the Windows harness and the native driver read the same
// pixels.   png_to_ppm INPUT.png OUTPUT.ppm
#include <spng.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.png OUTPUT.ppm\n", argv[0]);
        return 1;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    spng_ctx* context = spng_ctx_new(0);
    spng_ihdr header{};
    size_t size = 0;
    std::vector<unsigned char> pixels;
    int error = context == nullptr ? SPNG_EMEM : spng_set_png_file(context, in);
    if (error == 0) error = spng_get_ihdr(context, &header);
    if (error == 0) error = spng_decoded_image_size(context, SPNG_FMT_RGB8, &size);
    if (error == 0) {
        pixels.resize(size);
        error = spng_decode_image(context, pixels.data(), size, SPNG_FMT_RGB8, SPNG_DECODE_TRNS);
    }
    spng_ctx_free(context);
    std::fclose(in);
    if (error != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(error));
        return 1;
    }
    if (size != size_t(header.width) * header.height * 3) {
        std::fprintf(stderr, "%s: unexpected decoded size\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "P6\n%u %u\n255\n", header.width, header.height);
    bool ok = std::fwrite(pixels.data(), 1, size, out) == size;
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
