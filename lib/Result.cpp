// The palette and the index plane are numbered from the module's output by
// first appearance (host/FirstAppearancePalette.h), as zelvocolor numbers its
// palette PNG, so that indices and palette decode to exactly the module's
// pixels. The palette is numbered once, into one row of scratch space; the
// index plane is then numbered straight into the caller's buffer, which
// gives the same numbers, so a buffer is only written once the palette is
// known to fit.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/FirstAppearancePalette.h"
#include "lib/Internal.h"

namespace zelvo_library {

namespace {

void numberPalette(zelvo_result* result) {
    if (result->numbered) return;
    const host::Image& image = result->image;
    host::FirstAppearancePalette numbering(image.planes);
    std::string why;
    for (int row = 0; row < image.height && why.empty(); ++row)
        if (!numbering.number(image.at(row, 0), size_t(image.width), nullptr, &why)) break;
    result->tooManyEntries = why;
    if (why.empty()) result->colors = numbering.colors();
    result->numbered = true;
}

zelvo_status tooMany(const zelvo_result& result, zelvo_error* error) {
    return fail(error, ZELVO_TOO_MANY_ENTRIES,
                "the result has " + result.tooManyEntries +
                    ": it has no palette (zelvo_result_write_pixels gives its pixels)");
}

}  // namespace

}  // namespace zelvo_library

using namespace zelvo_library;

extern "C" int zelvo_result_unchanged(const zelvo_result* result) {
    return result != nullptr && result->unchanged ? 1 : 0;
}

extern "C" zelvo_status zelvo_result_palette(zelvo_result* result, zelvo_palette* palette,
                                             zelvo_error* error) {
    if (result == nullptr || palette == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    result == nullptr ? "result is NULL" : "palette is NULL");
    try {
        numberPalette(result);
    } catch (const std::bad_alloc&) {
        return fail(error, ZELVO_OUT_OF_MEMORY, "out of memory");
    }
    if (!result->tooManyEntries.empty()) return tooMany(*result, error);
    palette->count = unsigned(result->colors.size());
    for (size_t entry = 0; entry < result->colors.size(); ++entry) {
        const uint32_t color = result->colors[entry];
        palette->entries[entry] = {uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8),
                                   uint8_t(color)};
    }
    return succeed(error);
}

extern "C" zelvo_status zelvo_result_write_indices(zelvo_result* result, unsigned char* buffer,
                                                   size_t stride, zelvo_error* error) {
    if (result == nullptr || buffer == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    result == nullptr ? "result is NULL" : "buffer is NULL");
    const host::Image& image = result->image;
    if (stride < size_t(image.width))
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "stride " + std::to_string(stride) + " is less than the width, " +
                        std::to_string(image.width));
    try {
        numberPalette(result);
        if (!result->tooManyEntries.empty()) return tooMany(*result, error);
        host::FirstAppearancePalette numbering(image.planes);
        std::string why;
        for (int row = 0; row < image.height; ++row)
            numbering.number(image.at(row, 0), size_t(image.width), buffer + size_t(row) * stride,
                             &why);
    } catch (const std::bad_alloc&) {
        return fail(error, ZELVO_OUT_OF_MEMORY, "out of memory");
    }
    return succeed(error);
}

extern "C" zelvo_status zelvo_result_write_pixels(const zelvo_result* result,
                                                  unsigned char* buffer, size_t stride,
                                                  zelvo_error* error) {
    if (result == nullptr || buffer == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    result == nullptr ? "result is NULL" : "buffer is NULL");
    const host::Image& image = result->image;
    const size_t rowBytes = size_t(image.width) * size_t(image.planes);
    if (stride < rowBytes)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "stride " + std::to_string(stride) + " is less than a row's " +
                        std::to_string(rowBytes) + " bytes (width x channels)");
    for (int row = 0; row < image.height; ++row)
        std::memmove(buffer + size_t(row) * stride, image.at(row, 0), rowBytes);
    return succeed(error);
}

extern "C" void zelvo_result_destroy(zelvo_result* result) { delete result; }
