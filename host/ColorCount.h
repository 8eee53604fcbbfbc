// The distinct colours (alpha aside) of a rectangle of interleaved 8-bit
// pixels, counted up to a limit: the tool's "already has N colours" and the
// library's census check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Rows `stride` bytes apart, `planes` bytes a pixel; columns [left, right)
// of rows [top, bottom). Stops at limit + 1.
inline int countColors(const uint8_t* pixels, size_t stride, size_t planes, int top, int left,
                       int bottom, int right, int limit) {
    std::vector<uint8_t> seen(size_t(1) << 21);  // a bit per 24-bit colour
    int count = 0;
    for (int row = top; row < bottom; ++row) {
        const uint8_t* pixel = pixels + size_t(row) * stride + size_t(left) * planes;
        for (int column = left; column < right; ++column, pixel += planes) {
            const uint32_t key = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            uint8_t& byte = seen[key >> 3];
            const uint8_t bit = uint8_t(1u << (key & 7));
            if (byte & bit) continue;
            byte |= bit;
            if (++count > limit) return count;
        }
    }
    return count;
}

}  // namespace host
