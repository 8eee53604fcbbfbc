// The colour table is 32 MiB of address space mapped without being touched:
// the system hands out a zeroed page only where a colour's number is first
// stored, so an image of 256 colours costs at most 256 pages, and a small
// image no more than its colours. A reduced image's few hundred colours keep
// those pages in the cache; the lookup is one load a pixel, where a hash
// table cost a multiplication, a probe and a key comparison.
#include "host/FirstAppearancePalette.h"

#include <new>

#include <sys/mman.h>

namespace host {

namespace {

constexpr size_t colorTableBytes = (size_t(1) << 24) * sizeof(uint16_t);

}  // namespace

FirstAppearancePalette::FirstAppearancePalette(int planes)
    : planes_(size_t(planes)), alpha_(planes == 4) {
    void* table = mmap(nullptr, colorTableBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) throw std::bad_alloc();
    colorNumbers_ = static_cast<uint16_t*>(table);
    colors_.reserve(largestPaletteEntries);
    if (alpha_) {
        pairEntries_.assign(largestPaletteEntries * 256, 0);
        rgbColors_.reserve(largestPaletteEntries);
    }
}

FirstAppearancePalette::~FirstAppearancePalette() { munmap(colorNumbers_, colorTableBytes); }

std::string FirstAppearancePalette::tooMany() const {
    return alpha_ ? "more than 256 distinct colour and alpha pairs" : "more than 256 distinct colours";
}

// With 4 planes more RGB colours than entries cannot be: every colour has at
// least one pair.
bool FirstAppearancePalette::addColor(uint32_t rgb, uint16_t* number, std::string* error) {
    std::vector<uint32_t>& known = alpha_ ? rgbColors_ : colors_;
    if (known.size() == largestPaletteEntries) {
        *error = tooMany();
        return false;
    }
    known.push_back(alpha_ ? rgb : rgb << 8 | 255u);
    *number = uint16_t(known.size());
    colorNumbers_[rgb] = *number;
    return true;
}

bool FirstAppearancePalette::addPair(uint32_t slot, uint32_t color, std::string* error) {
    if (colors_.size() == largestPaletteEntries) {
        *error = tooMany();
        return false;
    }
    colors_.push_back(color);
    pairEntries_[slot] = uint16_t(colors_.size());
    return true;
}

bool FirstAppearancePalette::number(const uint8_t* pixels, size_t count, uint8_t* indices,
                                    std::string* error) {
    uint16_t* numbers = colorNumbers_;
    if (!alpha_) {
        for (size_t index = 0; index < count; ++index, pixels += planes_) {
            const uint32_t rgb = uint32_t(pixels[0]) << 16 | uint32_t(pixels[1]) << 8 | pixels[2];
            uint16_t number = numbers[rgb];
            if (number == 0 && !addColor(rgb, &number, error)) return false;
            if (indices != nullptr) indices[index] = uint8_t(number - 1);
        }
        return true;
    }
    uint16_t* pairs = pairEntries_.data();
    for (size_t index = 0; index < count; ++index, pixels += planes_) {
        const uint32_t rgb = uint32_t(pixels[0]) << 16 | uint32_t(pixels[1]) << 8 | pixels[2];
        uint16_t number = numbers[rgb];
        if (number == 0 && !addColor(rgb, &number, error)) return false;
        const uint32_t slot = uint32_t(number - 1) << 8 | pixels[3];
        if (pairs[slot] == 0 && !addPair(slot, rgb << 8 | pixels[3], error)) return false;
        if (indices != nullptr) indices[index] = uint8_t(pairs[slot] - 1);
    }
    return true;
}

}  // namespace host
