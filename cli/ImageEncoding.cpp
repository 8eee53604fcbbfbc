// A reduced image's PNG, RGB or palette, is written in bands on the encoder
// pool (cli/PngBands.h), the same bytes as the tool's file streamed from the
// library's rows; a photograph's goes through libspng with its row filters.
#include "cli/ImageEncoding.h"

#include <cstdlib>
#include <memory>
#include <new>

#include <spng.h>

#include "cli/PngBands.h"
#include "host/ColorCount.h"
#include "host/FirstAppearancePalette.h"

namespace cli {

namespace {

constexpr int photographCompressionLevel = 3;  // libspng's filters chosen per row

// Frees the encoder on whichever path drops the Context, so newEncoder can give up with a plain
// return after a failed step.
struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// `code` must be one of libspng's own error codes, since spng_strerror turns it into the text
// after the colon.
std::string spngMessage(const char* what, int code) {
    return std::string(what) + ": " + spng_strerror(code);
}

const uint8_t* rowOf(const zelvo_image& image, unsigned row) {
    // The product is taken in size_t: at a stride of 200,000 bytes, row 30,000 starts at byte
    // 6,000,000,000, more than 32 bits hold.
    return image.pixels + size_t(row) * image.stride;
}

// Takes the outcome of encodeRows as `code`, so callers need not test it first; `file` is replaced
// only once the whole PNG is there.
bool finishEncoding(spng_ctx* context, int code, std::vector<uint8_t>* file, std::string* error) {
    if (code != 0) {
        *error = spngMessage("cannot encode PNG", code);
        return false;
    }
    size_t length = 0;
    int bufferError = 0;
    void* buffer = spng_get_png_buffer(context, &length, &bufferError);
    if (buffer == nullptr) {
        *error = spngMessage("cannot encode PNG", bufferError);
        return false;
    }
    file->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
    // The buffer belongs to the caller once fetched, and the context was made with libspng's
    // default allocator, so free is its match.
    std::free(buffer);
    return true;
}

Context newEncoder(unsigned width, unsigned height, uint8_t colorType, PngCompression compression,
                   std::string* error) {
    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        *error = "out of memory";
        return nullptr;
    }
    // Must be set before the first row: libspng then gathers the output in memory of its own,
    // which finishEncoding collects.
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Measured on reduced photographs: rows without a filter at zlib level 2
    // are about a quarter of the time of libspng's defaults (level 6, the
    // filter chosen per row), and RGB files come out about 40 % smaller, since
    // a few hundred exact colours repeat better unfiltered.
    if (compression == PngCompression::reducedImage) {
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, reducedPngLevel);
    } else {
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, photographCompressionLevel);
    }
    // The fields left at zero mean deflate, the standard filter method and no interlacing, so rows
    // go in once each, from top to bottom.
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = colorType;
    // libspng checks the header here, so a width or height of zero fails before any row is
    // encoded.
    int code = spng_set_ihdr(context.get(), &header);
    if (code != 0) {
        *error = spngMessage("cannot encode PNG", code);
        return nullptr;
    }
    return context;
}

// The rows into the encoder, in one piece when they follow one another.
int encodeRows(spng_ctx* context, const uint8_t* rows, size_t rowBytes, size_t stride,
               unsigned height) {
    // A 100-pixel RGB row has 300 bytes: at stride 300 the image goes in whole, at stride 304 the
    // 4 bytes between rows must be left out, so each row goes in alone.
    if (stride == rowBytes)
        return spng_encode_image(context, rows, rowBytes * height, SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE);
    // Without pixels this call only starts the encoding; the finalize flag makes the last row
    // complete the file.
    int code = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                 SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    for (unsigned row = 0; row < height && code == 0; ++row)
        code = spng_encode_row(context, rows + size_t(row) * stride, rowBytes);
    // The last row reports SPNG_EOI, which is success here although it is not zero; it also ends
    // the loop above.
    return code == SPNG_EOI ? 0 : code;
}

}  // namespace

// The rows are packed, so the stride is exactly one row, for instance 400 bytes for 100 pixels of
// 4 planes.
zelvo_image viewOf(const host::Image& image) {
    return {image.pixels.data(), unsigned(image.width), unsigned(image.height),
            size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
}

bool encodePng(const zelvo_image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression) {
    const bool alpha = image.channels == 4;
    if (compression == PngCompression::reducedImage) {
        try {
            BandedPng bands(alpha ? PngLayout::rgba : PngLayout::rgb, image.width, image.height);
            bands.addRows(image.pixels, image.stride, image.height);
            // The empty list stands for the palette, which neither RGB nor RGBA rows have.
            return bands.finish({}, file, error);
        } catch (const std::bad_alloc&) {
            *error = "out of memory";
            return false;
        }
    }
    Context context = newEncoder(
        image.width, image.height,
        alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, compression, error);
    if (!context) return false;
    const int code = encodeRows(context.get(), image.pixels, size_t(image.width) * image.channels,
                                image.stride, image.height);
    return finishEncoding(context.get(), code, file, error);
}

bool encodePng(const host::Image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression) {
    return encodePng(viewOf(image), file, error, compression);
}

// Works in one pass, a row being numbered and handed on at once. Pixels red, blue, red give
// indices 0, 1, 0 and two entries.
bool encodeIndexedPng(const zelvo_image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error) {
    try {
        host::FirstAppearancePalette numbering(int(image.channels));
        BandedPng bands(PngLayout::indexed, image.width, image.height);
        std::vector<uint8_t> indices(image.width);
        for (unsigned row = 0; row < image.height; ++row) {
            if (!numbering.number(rowOf(image, row), image.width, indices.data(), error))
                return false;
            bands.addRows(indices.data(), image.width, 1);
        }
        // The palette is complete only after the last row, so it is passed at the end; `entries`
        // is set only on success.
        if (!bands.finish(numbering.colors(), file, error)) return false;
        *entries = int(numbering.colors().size());
        return true;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
}

bool encodeIndexedPng(const host::Image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error) {
    return encodeIndexedPng(viewOf(image), file, entries, error);
}

// A result of `limit` + 1 means "more than `limit`": with limit 256, an image of 300 colours gives
// 257. The rectangle must already lie inside the image, as readInput ensures for --rect.
int countColors(const zelvo_image& image, const Rect16& rect, int limit) {
    return host::countColors(image.pixels, image.stride, image.channels, rect.top, rect.left,
                             rect.bottom, rect.right, limit);
}

int countColors(const host::Image& image, const Rect16& rect, int limit) {
    return countColors(viewOf(image), rect, limit);
}

}  // namespace cli
