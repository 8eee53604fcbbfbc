// The distinct colours of the picture, each conditioned once. Pass 1 marks
// every pixel's color in a bit table over all 2^24 colours; the marked
// colours, counted in table order, are numbered 0 to D − 1, and for each the
// conditioned levels, the Lab value and (once the Lab range is closed) the
// cell are kept under its number. Pass 2 and the output pass then find a
// pixel's values with two reads instead of conditioning it. The bit table is
// in the order of the colours' bits interleaved (R, G, B bit by bit), so the
// similar colours of one part of a picture lie close together.
//
// Everything here gives exactly what conditioning each pixel gives; the run
// falls back to that (through the conditioning cache) when the index cannot
// be had: no memory, far too many distinct colours, levels too large to keep
// (foreign parameter blocks only), or a Lab component of −0, for which the
// range, taken in color order here, could differ in its sign bit from the
// range taken in pixel order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/LabRange.h"
#include "passes/InterleavedColor.h"

#include "color/ColorModel.h"

class PassServices;

struct ColorIndexWord {
    uint32_t bits;    // 32 colours, bit i for interleaved color 32 × word + i
    uint32_t before;  // marked colours in all earlier words
};

struct ColorIndex {
    ColorIndexWord* words;  // colorIndexWords of them
    uint64_t* entries;      // per color: levels R, G, B (15 bits each) and the cell (Lq, aq, bq)
    float* lab;             // per color: L, a, b
    // For diffusion, from pass 2 on: per color its Lab value and cell, and the
    // planes hold each pixel's color number instead of its cell.
    struct DiffusionValues* diffusionValues;
    uint32_t colors;        // D
    bool numbersInPlanes;
    float linearised[512];  // linearisedLevel of 0 to 511
};

constexpr uint32_t colorIndexWords = (1u << 24) / 32;

// What diffusion reads of a pixel's color: 16 bytes, within one line of the cache
// when the memory service aligns blocks to 16.
struct DiffusionValues {
    float L, a, b;
    int32_t cell;  // flatCellIndex
};

// A table with no color marked, or none.
ColorIndex* createColorIndex(PassServices& services, const WorkingSettings& settings);
void releaseColorIndex(PassServices& services, ColorIndex* index);

namespace color_index_detail {

inline uint32_t bitCount(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

}  // namespace color_index_detail

// Marks the colours of pixels [first, last) of the three planes; several
// workers may mark at once.
void markColors(ColorIndex* index, const uint8_t* const planes[3], size_t first, size_t last);

// Numbers the marked colours and gets the memory for their values. False
// (and the index is of no further use) when there are more than `largest`
// colours or no memory.
bool numberColors(PassServices& services, ColorIndex* index, uint32_t largest);

// Conditions the colours of words [first, last) into the index, taking their
// Lab values into `range`. False when one of them cannot be kept (see above).
bool conditionColors(const ColorModel& model, ColorIndex* index, uint32_t firstWord, uint32_t lastWord,
                     LabRange* range);

// The cells of colours [first, last), from the closed Lab range, and their
// diffusion values if there are any.
void cellsOfColors(const LabRange& range, ColorIndex* index, uint32_t first, uint32_t last);

// Numbers in the planes and the diffusion values in place of the Lab values;
// false (nothing changed) without the memory.
bool keepForDiffusion(PassServices& services, ColorIndex* index);

// The Lab values, levels and bit table, of no use once pass 2 is done with
// diffusion values (the planes then hold the colours' numbers).
void releaseConditionedValues(PassServices& services, ColorIndex* index);

// The number of a color, or −1 when it is not marked.
inline int64_t colorNumber(const ColorIndex* index, uint8_t R, uint8_t G, uint8_t B) {
    const uint32_t color = interleavedColor(R, G, B);
    const ColorIndexWord word = index->words[color >> 5];
    const uint32_t bit = 1u << (color & 31);
    if (!(word.bits & bit)) return -1;
    return int64_t(word.before) + color_index_detail::bitCount(word.bits & (bit - 1));
}

// A color number kept in the three planes, a byte in each (D ≤ 2^24).
inline uint32_t numberInPlanes(const uint8_t* const planes[3], size_t k) {
    return uint32_t(planes[0][k]) | uint32_t(planes[1][k]) << 8 | uint32_t(planes[2][k]) << 16;
}

inline void prefetchColor(const ColorIndex* index, uint8_t R, uint8_t G, uint8_t B) {
    __builtin_prefetch(&index->words[interleavedColor(R, G, B) >> 5]);
}

inline uint32_t entryLevel(uint64_t entry, int c) { return uint32_t(entry >> (15 * c)) & 0x7FFFu; }
inline CellCoordinates entryCell(uint64_t entry) {
    return {int(entry >> 45) & 0x7F, int(entry >> 52) & 0x1F, int(entry >> 57) & 0x1F};
}
