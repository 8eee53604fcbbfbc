// The palette of a reduced image as a palette PNG holds it: its distinct
// colours (with their alpha when there are 4 planes) numbered in order of
// first appearance, pixels given in order, in one run or several. The tool's
// palette PNG and the library's index plane are numbered this way, so an
// index plane and its palette decode to the module's output pixels. A small
// open-addressed table (a few hundred keys at most) costs far less per pixel
// than a general hash map.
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
    // The entries of `count` pixels into `indices` (which may be null, to
    // number only); false, with `error` saying why, when a 257th entry
    // appears.
    bool number(const uint8_t* pixels, size_t count, uint8_t* indices, std::string* error);
    // R << 24 | G << 16 | B << 8 | A (255 with 3 planes), by entry
    const std::vector<uint32_t>& colors() const { return colors_; }

private:
    static constexpr uint32_t slotBits = 12;
    static constexpr uint32_t slots = 1u << slotBits;
    static constexpr uint64_t noKey = 0;  // keys carry a set low bit: 0 is an empty slot
    static uint32_t slotOf(uint32_t color);
    // The entry of a colour not at its own slot: found further on, or added.
    bool insert(uint32_t color, uint32_t slot, uint8_t* entry, std::string* error);
    size_t planes_;
    bool alpha_;
    std::vector<uint64_t> slotKeys_;
    std::vector<uint8_t> slotEntries_;
    std::vector<uint32_t> colors_;
};

}  // namespace host
