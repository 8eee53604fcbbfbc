// Written by tests/reference/color_reference.py, an independent reference of
// the colour model: digests (64-bit FNV-1a over 32-bit words) of the sweeps
// of the colour-model tests. Do not edit; run the script again.
#pragma once

#include <cstdint>

namespace color_reference {

constexpr uint64_t forwardCubeRoot = 0xeb174c5fc6d9632aull;
constexpr uint64_t forwardStandard = 0x60e3ecc4f2725f04ull;
constexpr uint64_t forwardPalette = 0xd846b004c156c787ull;
constexpr uint64_t inverseCubeRoot = 0xa96e1ac94bf01664ull;  // dark rule off
constexpr uint64_t inverseCubeRootDark = 0xb6d9ea0ee1452632ull;  // dark rule on
constexpr uint64_t inverseStandard = 0xbf04d496707f74d7ull;
// One per settings case of ColorConditioningTest.cpp, in its order.
constexpr uint64_t conditioning[11] = {
    0xf6415fae6e2dd257ull,  // defaults
    0x614c8c9027471198ull,  // weights 3 and 7 tenths
    0x9ef723239be89092ull,  // negative red weight
    0xdee28f78087a390dull,  // widest thresholds
    0x526d1d036c12894full,  // narrowest thresholds
    0x449f038acd94cfdcull,  // gamma 2.2, light emphasis
    0xf8b68424af5c34bbull,  // gamma 0.75, dark emphasis
    0x5ff13b405bc9f0d9ull,  // gamma 3, full light
    0x955c55f2a99f3e9bull,  // negative components
    0xf6415fae6e2dd257ull,  // zero divisor
    0x6d673b197de64b0eull,  // crossed difference thresholds
};
constexpr uint64_t greyLevels = 0x0a6dcefd6567bda9ull;  // levels of greys 0 to 255, defaults
constexpr uint64_t cells = 0x24988cd9dc5c6b0cull;
constexpr uint64_t weights = 0x414baf3192b1faedull;  // tenths t and -t - 1, all 16-bit t
constexpr uint64_t gammaRatios = 0xa4785ea62ece94bfull;  // gamma 75-300 x emphasis -100-100
// The standard inverse of (7.9996, 0, 0), and the dark branch's green at the
// float above 7.9996.
constexpr float standardDarkEdge[3] = {0x1.22e6860000000p-7f, 0x1.2202fe0000000p-7f, 0x1.213b460000000p-7f};
constexpr float greenIfDarkAboveEdge = 0x1.2203000000000p-7f;

}  // namespace color_reference
