// A colour's bits interleaved, R, G, B bit by bit from the top: similar
// colours get nearby numbers, which the colour index and the conditioning
// cache use for locality.
#pragma once

#include <cstdint>

namespace interleaved_color_detail {

// Bit i of a byte moved to bit 3i.
struct SpreadBits {
    uint32_t of[256];
    constexpr SpreadBits() : of() {
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t bit = 0; bit < 8; ++bit) of[v] |= ((v >> bit) & 1u) << (3 * bit);
    }
};
inline constexpr SpreadBits spread{};

}  // namespace interleaved_color_detail

inline uint32_t interleavedColor(uint8_t R, uint8_t G, uint8_t B) {
    using interleaved_color_detail::spread;
    return spread.of[R] << 2 | spread.of[G] << 1 | spread.of[B];
}
