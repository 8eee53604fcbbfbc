// The palette and the index plane are numbered from the module's output by
// first appearance (host/FirstAppearancePalette.h), as zelvocolor numbers its
// palette PNG, so that indices and palette decode to exactly the module's
// pixels. A buffer is written only once the palette is known to fit: when
// the result cannot have more than 256 entries (three channels, the whole
// image filtered: the module writes at most numberOfColors colours), the
// index plane is numbered straight into the caller's buffer in one pass;
// otherwise the palette is numbered first, without a plane, and the buffer
// after it (the same numbers again). A run whose row hook numbered every row
// once (zelvo_hooks.indices) keeps that palette: it is the same.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/Internal.h"
#include "lib/Numbering.h"

namespace zelvo_library {

namespace {

// Numbers the result into `plane` (null: the palette only) and keeps the
// palette, or why there is none; false in that case.
bool number(zelvo_result* result, unsigned char* plane, size_t stride) {
    std::string why;
    std::vector<uint32_t> colors;
    const bool fits = numberImage(result->image, plane, stride, result->threads, &colors, &why);
    if (!result->numbered) {
        result->tooManyEntries = why;
        result->colors = colors;
        result->numbered = true;
    }
    return fits;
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
        if (!result->numbered) number(result, nullptr, 0);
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
        if (!result->numbered && result->atMostOnePalette) {
            // Cannot fail; were the module ever to write more colours, the
            // buffer would hold a part of the plane and this the error.
            if (!number(result, buffer, stride)) return tooMany(*result, error);
            return succeed(error);
        }
        if (!result->numbered) number(result, nullptr, 0);
        if (!result->tooManyEntries.empty()) return tooMany(*result, error);
        number(result, buffer, stride);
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

extern "C" zelvo_status zelvo_result_image(const zelvo_result* result, zelvo_image* image,
                                           zelvo_error* error) {
    if (result == nullptr || image == nullptr)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    result == nullptr ? "result is NULL" : "image is NULL");
    const host::Image& own = result->image;
    *image = {own.pixels.data(), unsigned(own.width), unsigned(own.height),
              size_t(own.width) * size_t(own.planes), unsigned(own.planes)};
    return succeed(error);
}
