// Consecutive pixels of one colour are the common case in a reduced image:
// the last key is kept, so a run of them costs one comparison each.
#include "host/FirstAppearancePalette.h"

namespace host {

FirstAppearancePalette::FirstAppearancePalette(int planes)
    : planes_(size_t(planes)), alpha_(planes == 4), slotKeys_(slots, noKey), slotEntries_(slots, 0) {
    colors_.reserve(largestPaletteEntries);
}

bool FirstAppearancePalette::number(const uint8_t* pixels, size_t count, uint8_t* indices,
                                    std::string* error) {
    for (size_t index = 0; index < count; ++index, pixels += planes_) {
        const uint32_t color = uint32_t(pixels[0]) << 24 | uint32_t(pixels[1]) << 16 |
                               uint32_t(pixels[2]) << 8 | (alpha_ ? pixels[3] : 255u);
        const uint64_t key = uint64_t(color) << 1 | 1u;
        if (key != lastKey_) {
            uint32_t slot = (color * 2654435761u) >> 22;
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
            lastKey_ = key;
            lastEntry_ = slotEntries_[slot];
        }
        if (indices != nullptr) indices[index] = lastEntry_;
    }
    return true;
}

}  // namespace host
