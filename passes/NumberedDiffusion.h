// Error diffusion over the colour numbers in the planes: each pixel's Lab
// value and own cell are its colour's (DiffusionValues), as pass 1
// conditioned them, so the loop reads no host row. A pixel depends on its
// left neighbour and on the row above only through the errors they carry to
// it, so the rows can run at once, each a few pixels behind the one above (a
// wavefront), and give the bytes of one loop over the image.
//
// One thing more ties a pixel to every earlier one: a cell of the palette map
// that holds entry 0 takes the nearest entry of the first value that reaches
// it, and later values in that cell get that entry. Which value is first
// depends on the order of the pixels, and a row ahead has not yet been where
// the row below may be. So the wavefront keeps the map as it was when the
// band of rows began, and what rows find for such cells as claims beside it:
// a pixel takes the earliest claim of a pixel before it, or claims the cell
// with its own nearest entry. Each row notes what it took; when it is done,
// and so is every row above it, the earliest claims before each of its
// pixels are known, and it checks its notes against them. From the first row
// that took something else, the rows stop and are done again (that row is
// not wrong a second time: as the first of its round, it waits for no row,
// every pixel before it being done). Once the band is right, its claims go
// into the map, as the single loop would have put them there.
#pragma once

#include <atomic>
#include <cstdint>

#include "color/LabRange.h"
#include "passes/ColorIndex.h"
#include "passes/NearestEntry.h"

class PassServices;
struct Palette;

struct ErrorElement {
    float L, a, b;
};

// What the numbered loop reads: all of it stays as it is during the pass but
// the map's cells that hold entry 0.
struct NumberedDiffusionInputs {
    const DiffusionValues* values;  // per colour number
    const uint8_t* planes[3];       // colour numbers, a byte in each plane, pixel k at k
    uint8_t* map;                   // the palette map's cells (flatCellIndex)
    const uint8_t* fixed;           // per entry: nonzero when fixed to a set-point grey
    const float* paletteLab[3];     // L, a, b of every entry
    const PaletteOrder* order;      // for the nearest entry
    const CellFinder* cellOf;       // of the closed Lab range
    double strength;                // diffusionStrength, percent
    int32_t width;                  // pixels per row
    int32_t rows;                   // rows of the rectangle
};

// The single loop's row `y` (0 for the rectangle's first): carried errors
// in `current` (consumed and cleared), shares for the next row added to
// `below` unless it is the last row, the map's empty cells filled as it goes;
// writes each pixel's R, G and B to `out`.
void diffuseNumberedRow(const NumberedDiffusionInputs& inputs, int32_t y, ErrorElement* current,
                        ErrorElement* below, bool spreadsBelow, const Palette& palette, uint8_t* out);

// The wavefront, a band of rows at a time.
class DiffusionWavefront {
public:
    DiffusionWavefront() { reset(); }
    DiffusionWavefront(const DiffusionWavefront&) = delete;
    DiffusionWavefront& operator=(const DiffusionWavefront&) = delete;

    // Work memory for bands of rows on `workers` workers; false (nothing
    // kept) when it cannot be had, and the single loop does the rows. With a
    // palette, each row's colours are made by its worker too.
    bool start(PassServices& services, const NumberedDiffusionInputs& inputs, const Palette* palette,
               int workers);
    void release(PassServices& services);

    // Whether the entries of row `y` are ready.
    bool holds(int32_t y) const { return y >= first_ && y < first_ + bandRows_; }
    // Diffuses the band of rows that begins with row `y`, the row after the
    // last band's; the map then holds what the single loop leaves in it.
    void diffuseBand(int32_t y);
    // The palette entry of every pixel of row `y`, once held.
    const uint8_t* entries(int32_t y) const { return chosen_ + size_t(y - first_) * size_t(width_); }
    // Its pixels' R, G and B once held, when started with a palette; else none.
    const uint8_t* colors(int32_t y) const {
        return colors_ != nullptr ? colors_ + 3 * size_t(y - first_) * size_t(width_) : nullptr;
    }

    // Rounds beyond one per band since the start: how often rows were done again.
    int32_t extraRounds() const { return extraRounds_; }

    struct Row;

private:
    void reset();
    ErrorElement* errorRowOf(int32_t y) const;
    std::atomic<int32_t>* progressOf(int32_t y) const;
    void runRound(int32_t firstRow);
    void makeColors(int32_t r) const;
    void keepClaims();

    PassServices* services_ = nullptr;
    NumberedDiffusionInputs inputs_{};
    int workers_ = 1;
    int32_t width_ = 0;
    int32_t largestBandRows_ = 0;
    int32_t first_ = 0, bandRows_ = 0;  // the band held: rows first_ to first_ + bandRows_ − 1
    int32_t extraRounds_ = 0;
    int32_t notesPerRow_ = 0;
    int32_t ringRows_ = 0;
    bool fixedAny_ = false;  // whether any entry is fixed to a grey
    // In one block of work memory: per slot of a ring of ringRows_ (row y
    // in slot y mod ringRows_), what the row is carried, its progress (a
    // cache line each) and its notes; per band row, the entries taken; per
    // cell, the earliest claim.
    void* block_ = nullptr;
    ErrorElement* errorRows_ = nullptr;         // ringRows_ × width_
    uint8_t* chosen_ = nullptr;                 // largestBandRows_ × width_ entries
    const Palette* palette_ = nullptr;
    uint8_t* colors_ = nullptr;                 // with a palette: their R, G and B
    std::atomic<int32_t>* progress_ = nullptr;  // band pixels done
    std::atomic<uint32_t>* claims_ = nullptr;   // band pixel × 256 + entry, or none
    uint64_t* notes_ = nullptr;                 // notesPerRow_ per slot
    std::atomic<int32_t> firstWrong_{0};   // the first row of a round known wrong, or bandRows_
};
