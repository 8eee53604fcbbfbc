// A host's interleaved RGB row into the three cell planes, four pixels a
// step through 32-bit words: the byte loop, three loads and stores a pixel,
// was pass 1's cost on the host's thread (the loop cannot be vectorised
// here, and the plain bytes are all there is to it).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the row's words are read as little-endian"
#endif

inline void rowIntoPlanes(const uint8_t* row, int32_t columns, uint8_t* R, uint8_t* G, uint8_t* B) {
    int32_t j = 0;
    for (; j + 4 <= columns; j += 4, row += 12) {
        // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, first byte lowest
        uint32_t a, b, c;
        std::memcpy(&a, row, 4);
        std::memcpy(&b, row + 4, 4);
        std::memcpy(&c, row + 8, 4);
        const uint32_t r = (a & 0xFF) | (a >> 24 & 0xFF) << 8 | (b >> 16 & 0xFF) << 16 | (c >> 8 & 0xFF) << 24;
        const uint32_t g = (a >> 8 & 0xFF) | (b & 0xFF) << 8 | (b >> 24 & 0xFF) << 16 | (c >> 16 & 0xFF) << 24;
        const uint32_t l = (a >> 16 & 0xFF) | (b >> 8 & 0xFF) << 8 | (c & 0xFF) << 16 | (c >> 24 & 0xFF) << 24;
        std::memcpy(R + j, &r, 4);
        std::memcpy(G + j, &g, 4);
        std::memcpy(B + j, &l, 4);
    }
    for (; j < columns; ++j, row += 3) {
        R[j] = row[0];
        G[j] = row[1];
        B[j] = row[2];
    }
}
