// PNG decoding asks libspng for RGBA (8 or 16 bits) with transparency applied,
// so every colour type, bit depth and tRNS form reaches us in one layout; the
// alpha plane is kept only when the file has one (colour types 4 and 6, or a
// tRNS chunk). 16-bit samples are scaled to 8 bits with rounding,
// v8 = (v16 × 255 + 32767) / 65535. PPM is read and written by cli/Ppm.cpp
// (anything after the raster is ignored, as a further image of a multi-image
// file would be).
//
// A PNG is walked chunk by chunk before libspng sees it: every chunk must lie
// inside the file up to a complete IEND, and the critical chunks and tRNS
// (it carries the transparency we hand back) must have correct CRCs, else the
// file is corrupt. Other ancillary chunks are not ours to apply: they are
// passed over by length whatever their size or content, never kept in memory
// (a stream's reader skips their data), and libspng never sees them. A tRNS
// longer than the palette gives its first palette-length entries, as common
// decoders do; one that comes after IDAT, before PLTE or a second time, is of
// the wrong length for grey or RGB, or is in an image with alpha, is ignored
// with a notice naming it. The IDAT lengths bound what the file can decode to
// (deflate expands at most 1032 times), so a few bytes declaring a huge image
// are refused before anything of the image's size is allocated.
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
#include <zlib.h>

#include "cli/Jpeg.h"

namespace cli {

namespace {

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string spngMessage(const char* what, int code) {
    return std::string(what) + ": " + spng_strerror(code);
}

// Deflate's largest expansion (258 bytes from 2 bits), and room for the
// stream's header and final block.
constexpr uint64_t deflateExpansion = 1032;
constexpr uint64_t deflateSlack = 1024;
// libspng's limits for one ancillary chunk and for all it keeps (compressed
// text and profiles are inflated into that memory).
constexpr size_t chunkSizeLimit = size_t(1) << 24;
constexpr size_t chunkCacheLimit = size_t(1) << 26;
uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           bytes[3];
}

// Whether libspng needs to see the chunk: the critical chunks (an unknown one
// makes the file unsupported) and tRNS; we apply no other ancillary chunk.
bool usedChunk(const uint8_t* type) {
    return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

void appendChunk(std::vector<uint8_t>* out, const uint8_t* type, const uint8_t* data,
                 uint32_t length) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(length >> shift));
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + length);
    const uLong crc = crc32(crc32(crc32(0L, Z_NULL, 0), type, 4), data, uInt(length));
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(crc >> shift));
}

// Why a tRNS chunk cannot be used as it is, or "" when it can; a palette's
// tRNS longer than the palette is cut to the palette (`*length`), as common
// decoders do.
std::string trnsFault(int colorType, bool seenPalette, uint32_t paletteEntries, bool seenTrns,
                      bool seenImageData, uint32_t* length) {
    if (seenImageData) return "it comes after the image data";
    if (seenTrns) return "the file has a tRNS chunk before it";
    switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return *length == 2 ? "" : "a grey image's has 2 bytes, this one " + std::to_string(*length);
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return *length == 6 ? "" : "an RGB image's has 6 bytes, this one " + std::to_string(*length);
    case SPNG_COLOR_TYPE_INDEXED:
        if (!seenPalette) return "it comes before the palette";
        if (*length == 0) return "it is empty";
        *length = std::min(*length, paletteEntries);
        return "";
    default:
        return "the image has an alpha channel of its own";
    }
}

// Checks the chunk structure of a PNG (signature already seen), sums the
// lengths of its IDAT chunks, and copies what libspng is to decode to `kept`:
// the chunks of usedChunk, with a tRNS it cannot use left out and named in
// `notices`.
bool surveyChunks(const std::vector<uint8_t>& file, std::vector<uint8_t>* kept,
                  uint64_t* idatBytes, std::vector<std::string>* notices, std::string* error) {
    *idatBytes = 0;
    kept->assign(file.begin(), file.begin() + 8);
    int colorType = -1;
    bool seenPalette = false, seenTrns = false, seenImageData = false;
    uint32_t paletteEntries = 0;
    size_t at = 8;
    for (;;) {
        if (file.size() - at < 8) {
            *error = file.size() == at ? "truncated PNG: no IEND chunk"
                                       : "truncated PNG: a chunk is cut off at the end of the file";
            return false;
        }
        const uint32_t length = bigEndian32(&file[at]);
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (file.size() - at < 12) {  // a chunk read from a stream ends inside the data we pass over
            *error = "truncated PNG: chunk " + name + " ends past the end of the file";
            return false;
        }
        if (length > 0x7FFFFFFFu) {
            *error = "corrupt PNG: chunk length out of range";
            return false;
        }
        if (file.size() - at - 12 < length) {
            *error = "truncated PNG: chunk " + name + " ends past the end of the file";
            return false;
        }
        at += 12 + size_t(length);
        if (!usedChunk(type)) continue;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, uInt(length) + 4);
        if (crc != bigEndian32(data + length)) {
            *error = "corrupt PNG: bad CRC in chunk " + name;
            return false;
        }
        if (name == "IHDR" && length == 13) colorType = data[9];
        if (name == "PLTE") {
            seenPalette = true;
            paletteEntries = length / 3;
        }
        if (name == "tRNS") {
            uint32_t used = length;
            const std::string fault = trnsFault(colorType, seenPalette, paletteEntries, seenTrns,
                                                seenImageData, &used);
            seenTrns = true;
            if (!fault.empty()) {
                notices->push_back("ignored a tRNS chunk (transparency): " + fault);
                continue;
            }
            appendChunk(kept, type, data, used);
            continue;
        }
        if (name == "IDAT") {
            seenImageData = true;
            *idatBytes += length;
        }
        kept->insert(kept->end(), type - 4, data + length + 4);
        if (name == "IEND") return true;
    }
}

int samplesPerPixel(int colorType) {
    switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_INDEXED: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
    }
}

const char* colorTypeName(int type) {
    switch (type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return "grey";
    case SPNG_COLOR_TYPE_TRUECOLOR: return "RGB";
    case SPNG_COLOR_TYPE_INDEXED: return "palette";
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return "grey+alpha";
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return "RGBA";
    default: return "unknown";
    }
}

// 8-bit RGB without transparency, the usual photograph, is decoded straight
// into the image, without the RGBA rows of the other kinds.
bool decodeRgbPng(spng_ctx* context, int width, int height, InputImage* input, std::string* error) {
    host::Image image(width, height, 3);
    int code = spng_decode_image(context, image.pixels.data(), image.pixels.size(), SPNG_FMT_RGB8, 0);
    if (code != 0) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }
    // Reading the chunks after the image data proves the file complete (IEND).
    uint32_t textCount = 0;
    code = spng_get_text(context, nullptr, &textCount);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }
    input->image = std::move(image);
    input->kind = "8-bit RGB PNG";
    return true;
}

bool decodePng(const std::vector<uint8_t>& file, InputImage* input, std::string* error,
               uint64_t maximumPixels) {
    uint64_t idatBytes = 0;
    std::vector<uint8_t> kept;
    std::vector<std::string> notices;
    if (!surveyChunks(file, &kept, &idatBytes, &notices, error)) return false;
    Context context(spng_ctx_new(0));
    if (!context) {
        *error = "out of memory";
        return false;
    }
    int code = spng_set_png_buffer(context.get(), kept.data(), kept.size());
    if (code == 0) code = spng_set_image_limits(context.get(), maximumImageSide, maximumImageSide);
    if (code == 0) code = spng_set_chunk_limits(context.get(), chunkSizeLimit, chunkCacheLimit);
    if (code == 0) code = spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_ihdr header{};
    if (code == 0) code = spng_get_ihdr(context.get(), &header);
    if (code != 0) {
        *error = spngMessage("not a valid PNG", code);
        return false;
    }
    if (!checkImageSize(header.width, header.height, maximumPixels, error)) return false;
    // The filtered rows hold at least the image's bits; the IDAT data must
    // be able to inflate to that much.
    const uint64_t imageBits = uint64_t(header.width) * header.height *
                               uint64_t(samplesPerPixel(header.color_type)) * header.bit_depth;
    if (imageBits / 8 > idatBytes * deflateExpansion + deflateSlack) {
        *error = "truncated PNG: " + std::to_string(idatBytes) +
                 " bytes of image data cannot hold " + std::to_string(header.width) + " x " +
                 std::to_string(header.height) + " pixels";
        return false;
    }
    spng_trns transparency{};
    code = spng_get_trns(context.get(), &transparency);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = spngMessage("corrupt PNG", code);
        return false;
    }
    const bool hasAlpha = code == 0 || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                          header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool sixteen = header.bit_depth == 16;
    const int width = int(header.width), height = int(header.height);
    if (!hasAlpha && !sixteen && header.color_type == SPNG_COLOR_TYPE_TRUECOLOR) {
        if (!decodeRgbPng(context.get(), width, height, input, error)) return false;
        input->notices = std::move(notices);
        return true;
    }
    const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    code = spng_decoded_image_size(context.get(), format, &size);
    if (code != 0) {
        *error = spngMessage("unsupported PNG", code);
        return false;
    }
    std::vector<uint8_t> decoded(size);
    code = spng_decode_image(context.get(), decoded.data(), size, format, SPNG_DECODE_TRNS);
    if (code != 0) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }
    // Reading the chunks after the image data proves the file complete (IEND).
    uint32_t textCount = 0;
    code = spng_get_text(context.get(), nullptr, &textCount);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }

    const int planes = hasAlpha ? 4 : 3;
    host::Image image(width, height, planes);
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t index = 0; index < pixels; ++index) {
        uint8_t* target = &image.pixels[index * size_t(planes)];
        for (int plane = 0; plane < planes; ++plane) {
            if (sixteen) {
                uint16_t sample;
                std::memcpy(&sample, &decoded[(index * 4 + size_t(plane)) * 2], 2);
                target[plane] = uint8_t((uint32_t(sample) * 255u + 32767u) / 65535u);
            } else {
                target[plane] = decoded[index * 4 + size_t(plane)];
            }
        }
    }
    input->image = std::move(image);
    input->kind = std::to_string(header.bit_depth) + "-bit " +
                  colorTypeName(header.color_type) + " PNG";
    input->notices = std::move(notices);
    return true;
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

// Reads what the format calls for: a PNG chunk by chunk up to IEND (with the
// data of chunks we do not use passed over, not kept: only their 8-byte head
// stays when the file ends inside one, for the decoder to say so), a PPM up
// to the end of the raster its header declares (when that size is
// acceptable), anything else no further than its first bytes. The decoder then
// judges what was read.
void readImageBytes(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file) {
    if (!appendFromStream(stream, 8, file)) return;
    if (std::memcmp(file->data(), pngSignature, 8) == 0) {
        for (;;) {
            const size_t start = file->size();
            if (!appendFromStream(stream, 8, file)) return;
            const uint32_t length = bigEndian32(&(*file)[start]);
            if (length > 0x7FFFFFFFu) return;
            if (!usedChunk(&(*file)[start + 4])) {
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
    if (!decodeImage(file, input, error, maximumPixels)) {
        *error = name + ": " + *error;
        return false;
    }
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

}  // namespace cli
