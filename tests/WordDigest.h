// 64-bit FNV-1a over 32-bit words, each fed as 4 little-endian bytes: the
// digest that tests/reference/color_reference.py writes for the colour-model
// sweeps.
#pragma once

#include <cstdint>
#include <cstring>

namespace testing_support {

struct WordDigest {
    uint64_t value = 14695981039346656037ull;
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) value = (value ^ ((w >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
    void floats(float a, float b, float c) {
        for (float f : {a, b, c}) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            word(bits);
        }
    }
};

}  // namespace testing_support
