// A large noisy photograph made from a small one: the sample tiled with
// mirror images, warped by slow waves so that the tiles do not repeat
// exactly, with Gaussian-like noise of `sigma` levels on every channel. A
// 24-megapixel image from coffee.png holds over a million distinct colours,
// as a real camera's does; the same arguments always give the same pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

inline double mirrored(double v, int size) {
    double period = 2.0 * (size - 1);
    v = std::fmod(v, period);
    if (v < 0) v += period;
    return v > size - 1 ? period - v : v;
}

// `source` and the result hold 3 interleaved bytes per pixel.
inline std::vector<uint8_t> noisyPhoto(const std::vector<uint8_t>& source, int sourceWidth,
                                       int sourceHeight, int width, int height, double sigma = 6.0) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    const double scale = 1.6;  // output pixels per sample pixel
    uint64_t random = 0x9E3779B97F4A7C15ull;
    auto uniform = [&random]() {  // xorshift64*, 0 to 1
        random ^= random >> 12;
        random ^= random << 25;
        random ^= random >> 27;
        return double((random * 2685821657736338717ull) >> 11) / 9007199254740992.0;
    };
    const size_t down = size_t(sourceWidth) * 3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sx = x / scale + 9.0 * std::sin(y / 53.0) + 4.0 * std::sin((x + y) / 131.0);
            double sy = y / scale + 7.0 * std::cos(x / 67.0);
            sx = mirrored(sx, sourceWidth);
            sy = mirrored(sy, sourceHeight);
            int x0 = std::min(int(sx), sourceWidth - 2), y0 = std::min(int(sy), sourceHeight - 2);
            double fx = sx - x0, fy = sy - y0;
            const uint8_t* p = &source[(size_t(y0) * sourceWidth + x0) * 3];
            uint8_t* q = &out[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                double top = p[c] * (1 - fx) + p[c + 3] * fx;
                double bottom = p[down + c] * (1 - fx) + p[down + c + 3] * fx;
                // Four uniforms: mean 2, variance 1/3.
                double noise = (uniform() + uniform() + uniform() + uniform() - 2.0) * sigma * 1.7320508;
                double v = std::floor(top * (1 - fy) + bottom * fy + noise + 0.5);
                q[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}

}  // namespace bench
