// Test tool: writes a small deterministic image as a binary PPM.
//   synthetic_ppm KIND WIDTH HEIGHT OUTPUT.ppm
// KIND "gradient": smooth gradients plus noise (thousands of colours, every
// pass and the splitting have work); "few": eight colours repeated, fewer than
// the default 256, so the census ends the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/ImageFiles.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s gradient|few WIDTH HEIGHT OUTPUT.ppm\n", argv[0]);
        return 1;
    }
    const std::string kind = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if ((kind != "gradient" && kind != "few") || width < 1 || height < 1) {
        std::fprintf(stderr, "bad arguments\n");
        return 1;
    }
    std::vector<uint8_t> pixels;
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (kind == "few") {
                const int index = (x / 3 + y / 2) % 8;
                pixels.push_back(uint8_t((index & 1) ? 230 : 20));
                pixels.push_back(uint8_t((index & 2) ? 200 : 40));
                pixels.push_back(uint8_t((index & 4) ? 180 : 60));
                continue;
            }
            const int noise = int(next() % 33) - 16;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            pixels.push_back(clamp(x * 255 / (width > 1 ? width - 1 : 1) + noise));
            pixels.push_back(clamp(y * 255 / (height > 1 ? height - 1 : 1) - noise / 2));
            pixels.push_back(clamp(((x + y) * 7) % 256 + noise / 3));
        }
    FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    host::Image image;
    image.width = width;
    image.height = height;
    image.planes = 3;
    image.pixels = std::move(pixels);
    const std::vector<uint8_t> file = cli::encodePpm(image);
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
