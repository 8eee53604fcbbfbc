// The palette of a reduced image as a palette PNG holds it: its distinct
// colours (with their alpha when there are 4 planes) numbered in order of
// first appearance, pixels given in order, in one run or several. The tool's
// palette PNG and the library's index plane are numbered this way, so an
// index plane and its palette decode to the module's output pixels. Each
// colour's number is looked up directly in a table with a place for every
// 24-bit colour, which costs address space only: no hashing, no probing, and
// a page of memory for each colour the image has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The most entries a palette holds.
constexpr size_t largestPaletteEntries = 256;

class FirstAppearancePalette {
public:
    explicit FirstAppearancePalette(int planes);
    ~FirstAppearancePalette();
    FirstAppearancePalette(const FirstAppearancePalette&) = delete;
    FirstAppearancePalette& operator=(const FirstAppearancePalette&) = delete;

    // The entries of `count` pixels into `indices` (which may be null, to
    // number only); false, with `error` saying why, when a 257th entry
    // appears (the pixels before it are numbered).
    bool number(const uint8_t* pixels, size_t count, uint8_t* indices, std::string* error);
    // R << 24 | G << 16 | B << 8 | A (255 with 3 planes), by entry
    const std::vector<uint32_t>& colors() const { return colors_; }

private:
    bool addColor(uint32_t rgb, uint16_t* number, std::string* error);
    bool addPair(uint32_t slot, uint32_t color, std::string* error);
    std::string tooMany() const;
    size_t planes_;
    bool alpha_;
    // By 24-bit colour: 0 for a colour not seen yet, else its number + 1
    // (with 3 planes its entry, with 4 its place among the RGB colours).
    uint16_t* colorNumbers_ = nullptr;
    // With 4 planes, by RGB colour number × 256 + alpha: 0, or the entry + 1.
    std::vector<uint16_t> pairEntries_;
    std::vector<uint32_t> rgbColors_;  // with 4 planes, by RGB colour number
    std::vector<uint32_t> colors_;
};

}  // namespace host
