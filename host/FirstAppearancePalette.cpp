// Each pixel's colour is looked up at the slot its hash names: with at most
// 256 keys in 4096 slots nearly every lookup ends there, so the loop's one
// branch that matters is nearly always taken the same way. (Checking the
// previous pixel's key first would add a branch that noisy output takes at
// random.)
#include "host/FirstAppearancePalette.h"

namespace host {

FirstAppearancePalette::FirstAppearancePalette(int planes)
    : planes_(size_t(planes)), alpha_(planes == 4), slotKeys_(slots, noKey), slotEntries_(slots, 0) {
    colors_.reserve(largestPaletteEntries);
}

uint32_t FirstAppearancePalette::slotOf(uint32_t color) {
    return (color * 2654435761u) >> (32 - slotBits);
}

bool FirstAppearancePalette::insert(uint32_t color, uint32_t slot, uint8_t* entry,
                                    std::string* error) {
    const uint64_t key = uint64_t(color) << 1 | 1u;
    while (slotKeys_[slot] != key && slotKeys_[slot] != noKey) slot = (slot + 1) & (slots - 1);
    if (slotKeys_[slot] == noKey) {
        if (colors_.size() == largestPaletteEntries) {
            *error = alpha_ ? "more than 256 distinct colour and alpha pairs"
                            : "more than 256 distinct colours";
            return false;
        }
        slotKeys_[slot] = key;
        slotEntries_[slot] = uint8_t(colors_.size());
        colors_.push_back(color);
    }
    *entry = slotEntries_[slot];
    return true;
}

bool FirstAppearancePalette::number(const uint8_t* pixels, size_t count, uint8_t* indices,
                                    std::string* error) {
    const uint64_t* keys = slotKeys_.data();
    const uint8_t* entries = slotEntries_.data();
    for (size_t index = 0; index < count; ++index, pixels += planes_) {
        const uint32_t color = uint32_t(pixels[0]) << 24 | uint32_t(pixels[1]) << 16 |
                               uint32_t(pixels[2]) << 8 | (alpha_ ? pixels[3] : 255u);
        const uint32_t slot = slotOf(color);
        uint8_t entry;
        if (keys[slot] == (uint64_t(color) << 1 | 1u))
            entry = entries[slot];
        else if (!insert(color, slot, &entry, error))
            return false;
        if (indices != nullptr) indices[index] = entry;
    }
    return true;
}

}  // namespace host
