// A band is worth a thread of its own from about a million pixels on (some
// milliseconds of numbering): below that, starting the thread costs more
// than it saves once other runs keep the processors busy.
#include "lib/Numbering.h"

#include <algorithm>
#include <memory>

#include "host/FirstAppearancePalette.h"
#include "host/ImageMemory.h"

namespace zelvo_library {

namespace {

constexpr int64_t smallestBandPixels = int64_t(1) << 20;
constexpr unsigned largestBands = 8;

// One thread fills a band, rows top up to but not including bottom. Its table must outlive the
// threads, as the merge reads the local colours from it.
struct Band {
    int top = 0, bottom = 0;
    std::unique_ptr<host::FirstAppearancePalette> table;
    bool fits = true;
    std::string why;
};

// Stops after the first row that overflows the table. Bands write separate rows of the plane, so
// they need no lock.
void numberBand(const host::Image& image, unsigned char* plane, size_t stride, Band* band) {
    for (int row = band->top; row < band->bottom && band->fits; ++row)
        band->fits = band->table->number(image.at(row, 0), size_t(image.width),
                                         plane != nullptr ? plane + size_t(row) * stride : nullptr,
                                         &band->why);
}

}  // namespace

bool numberImage(const host::Image& image, unsigned char* plane, size_t stride, unsigned threads,
                 std::vector<uint32_t>* colors, std::string* why) {
    unsigned bands = threads == 0 ? host::processorsOfThread() : threads;
    const int64_t pixels = int64_t(image.width) * image.height;
    // 4000 x 3000 pixels allow 11 bands, cut to 8, or to 4 with threads 4; 1000 x 1000 gives 0,
    // raised to 1. The height as a bound keeps each band at one row or more.
    bands = std::min({bands, largestBands, unsigned(std::max<int64_t>(1, pixels / smallestBandPixels)),
                      unsigned(image.height)});
    std::vector<Band> parts(bands);
    for (unsigned k = 0; k < bands; ++k) {
        // Each band ends where the next starts, so no row is lost or done twice: 10 rows in 3
        // bands are 0-3, 3-6 and 6-10.
        parts[k].top = int(int64_t(image.height) * k / bands);
        parts[k].bottom = int(int64_t(image.height) * (k + 1) / bands);
        parts[k].table.reset(new host::FirstAppearancePalette(image.planes));
    }
    if (bands == 1) {
        numberBand(image, plane, stride, &parts[0]);
    } else {
        host::onThreads(bands, bands, [&](size_t k) { numberBand(image, plane, stride, &parts[k]); });
    }
    // A band that overflows alone already settles it for the whole image.
    for (const Band& band : parts)
        if (!band.fits) {
            *why = band.why;
            return false;
        }
    // A single band's local indices are the final ones, so nothing is merged or mapped.
    if (bands == 1) {
        *colors = parts[0].table->colors();
        return true;
    }
    // The bands' entries in band order, as pixels of four bytes, numbered by
    // one more table: each band's local entry gets its palette entry.
    host::FirstAppearancePalette merged(4);
    // toPalette[k][i] is the palette entry of band k's local entry i.
    std::vector<std::vector<uint8_t>> toPalette(bands);
    for (unsigned k = 0; k < bands; ++k) {
        const std::vector<uint32_t>& local = parts[k].table->colors();
        std::vector<uint8_t> pixels;
        for (uint32_t color : local)
            pixels.insert(pixels.end(), {uint8_t(color >> 24), uint8_t(color >> 16),
                                         uint8_t(color >> 8), uint8_t(color)});
        toPalette[k].resize(local.size());
        std::string ignored;
        // Bands that fit alone can overflow together: 200 and 100 colours with 50 shared make 250,
        // with none shared 300.
        if (!merged.number(pixels.data(), local.size(), toPalette[k].data(), &ignored)) {
            *why = image.planes == 4 ? "more than 256 distinct colour and alpha pairs"
                                     : "more than 256 distinct colours";
            return false;
        }
    }
    *colors = merged.colors();
    // Mapping in place waits until the merge has succeeded. If band 0 found red, blue and band 1
    // green, red, band 1's map is 2, 0.
    if (plane != nullptr)
        host::onThreads(bands, bands, [&](size_t k) {
            const uint8_t* map = toPalette[k].data();
            for (int row = parts[k].top; row < parts[k].bottom; ++row) {
                unsigned char* at = plane + size_t(row) * stride;
                for (int column = 0; column < image.width; ++column) at[column] = map[at[column]];
            }
        });
    return true;
}

}  // namespace zelvo_library
