// Small helpers shared by the tests, benchmarks and test tools: the default
// parameter block, a float's bit pattern, and little-endian fields of stored
// bytes (any container of char or uint8_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parameters/FilterParameters.h"

namespace testing_support {

// The block as applyDefaults makes it from zero bytes.
inline FilterParameters defaultParameters() {
    FilterParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    applyDefaults(&parameters);
    return parameters;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

template <typename Bytes>
uint16_t little16(const Bytes& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

template <typename Bytes>
uint32_t little32(const Bytes& bytes, size_t at) {
    return uint32_t(little16(bytes, at)) | uint32_t(little16(bytes, at + 2)) << 16;
}

template <typename Bytes>
void setLittle16(Bytes* bytes, size_t at, uint16_t value) {
    (*bytes)[at] = uint8_t(value & 0xFF);
    (*bytes)[at + 1] = uint8_t(value >> 8);
}

}  // namespace testing_support
