// PNG files are decoded by cli/PngDecode.cpp and encoded here through
// libspng; PPM is read and written by cli/Ppm.cpp (anything after the raster
// is ignored, as a further image of a multi-image file would be).
#include "cli/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Jpeg.h"
#include "cli/LargeBuffers.h"
#include "cli/PngDecode.h"

namespace cli {

namespace {

constexpr int photographCompressionLevel = 3;  // libspng's filters chosen per row

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string spngMessage(const char* what, int code) {
    return std::string(what) + ": " + spng_strerror(code);
}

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
    std::free(buffer);
    return true;
}

Context newEncoder(const host::Image& image, uint8_t colorType, PngCompression compression,
                   std::string* error) {
    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        *error = "out of memory";
        return nullptr;
    }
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
    spng_ihdr header{};
    header.width = uint32_t(image.width);
    header.height = uint32_t(image.height);
    header.bit_depth = 8;
    header.color_type = colorType;
    int code = spng_set_ihdr(context.get(), &header);
    if (code != 0) {
        *error = spngMessage("cannot encode PNG", code);
        return nullptr;
    }
    return context;
}

}  // namespace

bool decodeImage(const std::vector<uint8_t>& file, InputImage* input, std::string* error,
                 uint64_t maximumPixels) {
    if (file.size() >= 8 && std::memcmp(file.data(), pngSignature, 8) == 0)
        return decodePng(file, input, error, maximumPixels);
    if (looksLikeJpeg(file))
        return decodeJpeg(file, &input->image, &input->kind, error, maximumPixels);
    if (file.size() >= 2 && file[0] == 'P' && file[1] == '6') {
        if (!decodePpm(file, &input->image, error, maximumPixels)) return false;
        input->kind = "PPM";
        return true;
    }
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '7') {
        *error = std::string("unsupported Netpbm kind P") + char(file[1]) +
                 " (only binary PPM, P6, is read)";
        return false;
    }
    *error = "not a PNG, JPEG or PPM image";
    return false;
}

namespace {

// Passes over `count` bytes of the stream without keeping them: by seeking in
// a regular file (false when it ends before), else by reading them through a
// small buffer. So a side chunk costs no memory, whatever it declares.
bool skipInStream(FILE* stream, uint64_t count) {
    struct stat status;
    const off_t position = ftello(stream);
    if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) && position >= 0) {
        const uint64_t left = uint64_t(std::max<off_t>(status.st_size - position, 0));
        if (count > left) {
            fseeko(stream, 0, SEEK_END);
            return false;
        }
        if (fseeko(stream, off_t(count), SEEK_CUR) == 0) return true;
    }
    std::vector<uint8_t> buffer(std::min<uint64_t>(count, 16384));
    while (count > 0) {
        const size_t got = std::fread(buffer.data(), 1, size_t(std::min<uint64_t>(count, buffer.size())), stream);
        if (got == 0) return false;
        count -= got;
    }
    return true;
}

// In a regular file, the bytes readImageBytes keeps of a PNG from the
// stream's position on (the chunks' heads, the data and CRCs of those it
// uses, up to IEND, as far as the file goes), found from the heads alone; a
// file of very many chunks is counted in part. 0 for anything else.
uint64_t pngBytesAhead(FILE* stream) {
    constexpr int countedHeads = 65536;
    constexpr size_t window = size_t(1) << 16;  // read at once: small chunks' heads are close
    struct stat status;
    const off_t start = ftello(stream);
    const int descriptor = fileno(stream);
    if (start < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    const uint64_t end = uint64_t(std::max<off_t>(status.st_size, 0));
    std::vector<uint8_t> seen(window);
    uint64_t seenFrom = 0, seenBytes = 0;
    uint64_t at = uint64_t(start), total = 0;
    for (int heads = 0; heads < countedHeads && at <= end && end - at >= 8; ++heads) {
        if (at < seenFrom || at + 8 > seenFrom + seenBytes) {
            const ssize_t got = pread(descriptor, seen.data(), window, off_t(at));
            if (got < 8) break;
            seenFrom = at;
            seenBytes = uint64_t(got);
        }
        const uint8_t* head = &seen[size_t(at - seenFrom)];
        const uint64_t length = bigEndian32(head);
        total += 8;
        if (length > 0x7FFFFFFFu) break;
        if (usedPngChunk(head + 4)) total += std::min(length + 4, end - at - 8);
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return total;
}

// Reads what the format calls for: a PNG chunk by chunk up to IEND (with the
// data of chunks we do not use passed over, not kept: only their 8-byte head
// stays when the file ends inside one, for the decoder to say so), a PPM up
// to the end of the raster its header declares (when that size is
// acceptable), anything else no further than its first bytes. The decoder then
// judges what was read. A regular file's bytes go into room reserved for them
// at once.
void readImageBytes(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file) {
    if (!appendFromStream(stream, 8, file)) return;
    if (std::memcmp(file->data(), pngSignature, 8) == 0) {
        reserveForFilling(file, file->size() + size_t(pngBytesAhead(stream)));
        for (;;) {
            const size_t start = file->size();
            if (!appendFromStream(stream, 8, file)) return;
            const uint32_t length = bigEndian32(&(*file)[start]);
            if (length > 0x7FFFFFFFu) return;
            if (!usedPngChunk(&(*file)[start + 4])) {
                if (!skipInStream(stream, uint64_t(length) + 4)) return;
                file->resize(start);
                continue;
            }
            if (!appendFromStream(stream, size_t(length) + 4, file)) return;
            if (std::memcmp(&(*file)[start + 4], "IEND", 4) == 0) return;
        }
    }
    if ((*file)[0] == 'P' && (*file)[1] == '6') readPpmBytes(stream, maximumPixels, file);
    if (looksLikeJpeg(*file)) readJpegBytes(stream, file);
}

}  // namespace

bool readImageStream(FILE* stream, const std::string& name, InputImage* input,
                     std::string* error, uint64_t maximumPixels) {
    std::vector<uint8_t> file;
    errno = 0;
    readImageBytes(stream, maximumPixels, &file);
    if (std::ferror(stream) != 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    // A PPM's bytes become the image's; anything else is decoded from them.
    const bool ppm = file.size() >= 2 && file[0] == 'P' && file[1] == '6';
    const bool decoded = ppm ? decodePpm(std::move(file), &input->image, error, maximumPixels)
                             : decodeImage(file, input, error, maximumPixels);
    if (!decoded) {
        *error = name + ": " + *error;
        return false;
    }
    if (ppm) input->kind = "PPM";
    for (std::string& notice : input->notices) notice = name + ": " + notice;
    return true;
}

bool readImageFile(const std::string& path, InputImage* input, std::string* error,
                   uint64_t maximumPixels) {
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool read = readImageStream(stream, path, input, error, maximumPixels);
    std::fclose(stream);
    return read;
}

bool encodePng(const host::Image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression) {
    const bool alpha = image.planes == 4;
    Context context = newEncoder(
        image, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, compression, error);
    if (!context) return false;
    int code = spng_encode_image(context.get(), image.pixels.data(), image.pixels.size(),
                                 SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    return finishEncoding(context.get(), code, file, error);
}

FirstAppearancePalette::FirstAppearancePalette(int planes)
    : planes_(size_t(planes)), alpha_(planes == 4), slotKeys_(slots, noKey), slotEntries_(slots, 0) {
    colors_.reserve(256);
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
                if (colors_.size() == 256) {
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
        indices[index] = lastEntry_;
    }
    return true;
}

bool encodeIndexedPng(const host::Image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error) {
    FirstAppearancePalette numbering(image.planes);
    std::vector<uint8_t> indices(size_t(image.width) * size_t(image.height));
    if (!numbering.number(image.pixels.data(), indices.size(), indices.data(), error)) return false;
    const std::vector<uint32_t>& colors = numbering.colors();
    Context context = newEncoder(image, SPNG_COLOR_TYPE_INDEXED, PngCompression::reducedImage, error);
    if (!context) return false;
    spng_plte palette{};
    palette.n_entries = uint32_t(colors.size());
    spng_trns transparency{};
    bool anyTransparent = false;
    for (size_t entry = 0; entry < colors.size(); ++entry) {
        palette.entries[entry].red = uint8_t(colors[entry] >> 24);
        palette.entries[entry].green = uint8_t(colors[entry] >> 16);
        palette.entries[entry].blue = uint8_t(colors[entry] >> 8);
        palette.entries[entry].alpha = 255;
        transparency.type3_alpha[entry] = uint8_t(colors[entry]);
        if (uint8_t(colors[entry]) != 255) anyTransparent = true;
    }
    int code = spng_set_plte(context.get(), &palette);
    if (code == 0 && anyTransparent) {
        // tRNS needs only the entries up to the last transparent one.
        uint32_t count = 0;
        for (uint32_t entry = 0; entry < palette.n_entries; ++entry)
            if (transparency.type3_alpha[entry] != 255) count = entry + 1;
        transparency.n_type3_entries = count;
        code = spng_set_trns(context.get(), &transparency);
    }
    if (code == 0)
        code = spng_encode_image(context.get(), indices.data(), indices.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE);
    if (!finishEncoding(context.get(), code, file, error)) return false;
    *entries = int(colors.size());
    return true;
}

int countColors(const host::Image& image, const Rect16& rect, int limit) {
    std::vector<uint8_t> seen(size_t(1) << 21);  // one bit per 24-bit colour
    int count = 0;
    for (int row = rect.top; row < rect.bottom; ++row)
        for (int column = rect.left; column < rect.right; ++column) {
            const uint8_t* pixel = image.at(row, column);
            uint32_t key = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            uint8_t& byte = seen[key >> 3];
            const uint8_t bit = uint8_t(1u << (key & 7));
            if (byte & bit) continue;
            byte |= bit;
            if (++count > limit) return count;
        }
    return count;
}

}  // namespace cli
