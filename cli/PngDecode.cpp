// A PNG is walked chunk by chunk before anything decodes it: every chunk must
// lie inside the file up to a complete IEND, and the critical chunks and tRNS
// (it carries the transparency we hand back) must have correct CRCs, else the
// file is corrupt. Other ancillary chunks are not ours to apply: they are
// passed over by length whatever their size or content, never kept in memory
// (a stream's reader skips their data), and no decoder sees them. A tRNS
// longer than the palette gives its first palette-length entries, as common
// decoders do; one that comes after IDAT, before PLTE or a second time, is of
// the wrong length for grey or RGB, or is in an image with alpha, is ignored
// with a notice naming it. The IDAT lengths bound what the file can decode to
// (deflate expands at most 1032 times), so a few bytes declaring a huge image
// are refused before anything of the image's size is allocated.
//
// Every colour type, bit depth and tRNS form reaches the host's image in one
// way: RGB, with an alpha plane only when the file has one (colour types 4
// and 6, or a tRNS chunk); grey below 8 bits is widened by repeating its bits,
// 16-bit samples are scaled to 8 bits with rounding,
// v8 = (v16 × 255 + 32767) / 65535.
//
// Two decoders. libspng (asked for RGBA, 8 or 16 bits, transparency applied)
// decodes any file and words every fault. Our own decodes the files encoders
// write, several times faster: the chunks before the image data as libspng
// reads them, then the IDAT chunks one after the other and an empty IEND,
// the image data one zlib stream that ends exactly with the last row and the
// IDAT data, and nothing libspng would read otherwise (a tRNS value beyond
// the bit depth, a palette index without an entry). libspng still reads the
// header chunks, so both decoders start from its reading of them; our
// decoder checks the IDAT chunks' CRCs itself, on its second thread. Whenever
// our decoder finds anything else, at any stage, the file goes to libspng,
// whose result and message stand: the two agree on every file but one kind
// no encoder writes (a deflate block with an incomplete Huffman code, for
// literals and lengths, distances or code lengths, which zlib refuses and
// ISA-L decodes). Our decoder's image data: cli/PngImageData.cpp.
#include "cli/PngDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <isa-l/crc.h>
#include <spng.h>

#include "cli/PngImageData.h"

namespace cli {

bool usedPngChunk(const uint8_t* type) {
    return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string spngMessage(const char* what, int code) {
    return std::string(what) + ": " + spng_strerror(code);
}

// The CRC of PNG chunks is zlib's; ISA-L's computes it several times faster.
uint32_t chunkCrc(const uint8_t* bytes, size_t count) {
    return crc32_gzip_refl(0, bytes, count);
}

// Deflate's largest expansion (258 bytes from 2 bits), and room for the
// stream's header and final block.
constexpr uint64_t deflateExpansion = 1032;
constexpr uint64_t deflateSlack = 1024;
// libspng's limits for one ancillary chunk and for all it keeps (compressed
// text and profiles are inflated into that memory).
constexpr size_t chunkSizeLimit = size_t(1) << 24;
constexpr size_t chunkCacheLimit = size_t(1) << 26;

// A chunk a decoder sees, where it lies in the file.
struct KeptChunk {
    const uint8_t* type;  // its data follows
    uint32_t length;      // of a tRNS cut to the palette, the cut length
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    const uint8_t* data() const { return type + 4; }
};

void appendBigEndian32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

// The chunk as libspng is to read it: as in the file, but for a cut tRNS,
// which gets the CRC of its cut data.
void appendChunk(std::vector<uint8_t>* out, const KeptChunk& chunk) {
    appendBigEndian32(out, chunk.length);
    out->insert(out->end(), chunk.type, chunk.type + 4 + size_t(chunk.length));
    const uint32_t crc = chunk.is("tRNS") ? chunkCrc(chunk.type, size_t(chunk.length) + 4)
                                          : bigEndian32(chunk.data() + chunk.length);
    appendBigEndian32(out, crc);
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
// lengths of its IDAT chunks, and lists what a decoder is to see in `kept`:
// the chunks of usedPngChunk, with a tRNS it cannot use left out and named in
// `notices`. Without `imageDataCrcs` the IDAT chunks' CRCs are left to the
// decoder.
bool surveyChunks(const std::vector<uint8_t>& file, bool imageDataCrcs,
                  std::vector<KeptChunk>* kept, uint64_t* idatBytes,
                  std::vector<std::string>* notices, std::string* error) {
    *idatBytes = 0;
    kept->clear();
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
        if (!usedPngChunk(type)) continue;
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        if ((imageDataCrcs || !imageData) &&
            chunkCrc(type, size_t(length) + 4) != bigEndian32(data + length)) {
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
            kept->push_back({type, used});
            continue;
        }
        if (imageData) {
            seenImageData = true;
            *idatBytes += length;
        }
        kept->push_back({type, length});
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

std::string kindOf(const spng_ihdr& header) {
    return std::to_string(header.bit_depth) + "-bit " + colorTypeName(header.color_type) + " PNG";
}

// What libspng makes of the chunks up to the first IDAT, and the checks that
// come before anything of the image's size is allocated.
struct HeaderReading {
    Context context;
    spng_ihdr header{};
    spng_trns transparency{};
    bool hasTransparency = false;
};

bool readHeader(spng_ctx* context, uint64_t idatBytes, uint64_t maximumPixels,
                HeaderReading* reading, std::string* error) {
    int code = spng_set_image_limits(context, maximumImageSide, maximumImageSide);
    if (code == 0) code = spng_set_chunk_limits(context, chunkSizeLimit, chunkCacheLimit);
    if (code == 0) code = spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_ihdr& header = reading->header;
    if (code == 0) code = spng_get_ihdr(context, &header);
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
    code = spng_get_trns(context, &reading->transparency);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = spngMessage("corrupt PNG", code);
        return false;
    }
    reading->hasTransparency = code == 0;
    return true;
}

bool hasAlphaPlane(const HeaderReading& reading) {
    const int type = reading.header.color_type;
    return reading.hasTransparency || type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
           type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
}

// Reading the chunks after the image data proves the file complete (IEND).
bool readToEnd(spng_ctx* context, std::string* error) {
    uint32_t textCount = 0;
    const int code = spng_get_text(context, nullptr, &textCount);
    if (code != 0 && code != SPNG_ECHUNKAVAIL) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }
    return true;
}

// Our decoder; false, with nothing said, when the file is to go to libspng.
bool decodeDirectly(const std::vector<KeptChunk>& kept, uint64_t idatBytes,
                    uint64_t maximumPixels, InputImage* input) {
    // IHDR, what comes before the image data, the IDAT chunks, an empty IEND.
    size_t first = 0;
    while (first < kept.size() && !kept[first].is("IDAT")) ++first;
    size_t end = first;
    while (end < kept.size() && kept[end].is("IDAT")) ++end;
    if (first == kept.size() || end + 1 != kept.size() || !kept[end].is("IEND") ||
        kept[end].length != 0)
        return false;

    // libspng reads the chunks up to the first IDAT's head, as it does for its
    // own decoding.
    std::vector<uint8_t> head(pngSignature, pngSignature + 8);
    for (size_t k = 0; k < first; ++k) appendChunk(&head, kept[k]);
    appendBigEndian32(&head, kept[first].length);
    head.insert(head.end(), kept[first].type, kept[first].type + 4);
    Context context(spng_ctx_new(0));
    if (!context || spng_set_png_buffer(context.get(), head.data(), head.size()) != 0) return false;
    HeaderReading reading;
    std::string unused;
    if (!readHeader(context.get(), idatBytes, maximumPixels, &reading, &unused)) return false;
    const spng_ihdr& header = reading.header;
    const int depth = header.bit_depth;

    PngImageData samples;
    samples.width = header.width;
    samples.height = header.height;
    samples.colorType = header.color_type;
    samples.depth = depth;
    samples.interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    samples.planes = hasAlphaPlane(reading) ? 4 : 3;
    const spng_trns& transparency = reading.transparency;
    const uint32_t largest = depth == 16 ? 0xFFFFu : (1u << depth) - 1;
    if (reading.hasTransparency && header.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
        samples.keyed = true;
        samples.key[0] = transparency.gray;
    }
    if (reading.hasTransparency && header.color_type == SPNG_COLOR_TYPE_TRUECOLOR) {
        samples.keyed = true;
        samples.key[0] = transparency.red;
        samples.key[1] = transparency.green;
        samples.key[2] = transparency.blue;
    }
    for (uint32_t key : samples.key)
        if (key > largest) return false;  // libspng reads such a key its own way
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte palette{};
        if (spng_get_plte(context.get(), &palette) != 0) return false;
        samples.entries = int(palette.n_entries);
        for (uint32_t k = 0; k < palette.n_entries && k < 256; ++k) {
            const bool seeThrough = reading.hasTransparency && k < transparency.n_type3_entries;
            samples.palette[k][0] = palette.entries[k].red;
            samples.palette[k][1] = palette.entries[k].green;
            samples.palette[k][2] = palette.entries[k].blue;
            samples.palette[k][3] = seeThrough ? transparency.type3_alpha[k] : 255;
        }
    }

    for (size_t k = first; k < end; ++k) samples.pieces.push_back({kept[k].data(), kept[k].length});
    if (!decodePngImageData(samples, &input->image)) return false;
    input->kind = kindOf(header);
    return true;
}

// --- libspng -------------------------------------------------------------------

// 8-bit RGB without transparency, the usual photograph, is decoded straight
// into the image, without the RGBA rows of the other kinds.
bool decodeRgbPng(spng_ctx* context, int width, int height, InputImage* input, std::string* error) {
    host::Image image(width, height, 3);
    int code = spng_decode_image(context, image.pixels.data(), image.pixels.size(), SPNG_FMT_RGB8, 0);
    if (code != 0) {
        *error = spngMessage("corrupt or truncated PNG", code);
        return false;
    }
    if (!readToEnd(context, error)) return false;
    input->image = std::move(image);
    input->kind = "8-bit RGB PNG";
    return true;
}

bool decodeThroughLibspng(const std::vector<KeptChunk>& chunks, uint64_t idatBytes,
                          InputImage* input, std::string* error, uint64_t maximumPixels) {
    std::vector<uint8_t> kept(pngSignature, pngSignature + 8);
    for (const KeptChunk& chunk : chunks) appendChunk(&kept, chunk);
    Context context(spng_ctx_new(0));
    if (!context) {
        *error = "out of memory";
        return false;
    }
    int code = spng_set_png_buffer(context.get(), kept.data(), kept.size());
    if (code != 0) {
        *error = spngMessage("not a valid PNG", code);
        return false;
    }
    HeaderReading reading;
    if (!readHeader(context.get(), idatBytes, maximumPixels, &reading, error)) return false;
    const spng_ihdr& header = reading.header;
    const bool hasAlpha = hasAlphaPlane(reading);
    const bool sixteen = header.bit_depth == 16;
    const int width = int(header.width), height = int(header.height);
    if (!hasAlpha && !sixteen && header.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
        return decodeRgbPng(context.get(), width, height, input, error);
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
    if (!readToEnd(context.get(), error)) return false;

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
    input->kind = kindOf(header);
    return true;
}

}  // namespace

bool decodePng(const std::vector<uint8_t>& file, InputImage* input, std::string* error,
               uint64_t maximumPixels) {
    return decodePngDirectly(file, input, maximumPixels) ||
           decodePngThroughLibspng(file, input, error, maximumPixels);
}

bool decodePngDirectly(const std::vector<uint8_t>& file, InputImage* input,
                       uint64_t maximumPixels) {
    // The IDAT chunks' CRCs are checked on the way, off the inflate's thread.
    uint64_t idatBytes = 0;
    std::vector<KeptChunk> kept;
    std::vector<std::string> notices;
    std::string error;
    if (!surveyChunks(file, false, &kept, &idatBytes, &notices, &error) ||
        !decodeDirectly(kept, idatBytes, maximumPixels, input))
        return false;
    input->notices = std::move(notices);
    return true;
}

bool decodePngThroughLibspng(const std::vector<uint8_t>& file, InputImage* input,
                             std::string* error, uint64_t maximumPixels) {
    uint64_t idatBytes = 0;
    std::vector<KeptChunk> kept;
    std::vector<std::string> notices;
    if (!surveyChunks(file, true, &kept, &idatBytes, &notices, error) ||
        !decodeThroughLibspng(kept, idatBytes, input, error, maximumPixels))
        return false;
    input->notices = std::move(notices);
    return true;
}

}  // namespace cli
