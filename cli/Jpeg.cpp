// libjpeg reports errors by calling error_exit, which must not return: ours
// keeps the message and jumps back to the setjmp of the step that called the
// library (readHeader, readRows), so an error never ends the process and
// never prints. Those two steps hold only plain values, so the jump skips no
// destructor; what they fill (the image) is made before them. Warnings that
// mean damaged data (a premature end, a bad Huffman code) are errors too,
// where libjpeg would fill the rest of the image with grey.
//
// Limits, checked before anything of the image's size is allocated: the
// declared size against the pixel limit, and the file against the least
// data its blocks need (Huffman coding spends at least 2 bits on a block of
// a sequential scan, its DC code and an end of block, and at least 1 in the
// DC scans of a progressive file), which refuses a few bytes declaring a huge
// image. Arithmetic coding has no such floor: those files are bounded by the
// pixel limit alone. A progressive file of more than maximumScans scans,
// whose every scan may walk the whole image, is refused too.
#include "cli/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace cli {

namespace {

constexpr int maximumScans = 500;
constexpr int sequentialBitsPerBlock = 2;
constexpr int progressiveBitsPerBlock = 1;
constexpr unsigned int exifMarker = JPEG_APP0 + 1;
constexpr unsigned int savedMarkerLimit = 0xFFFF;
constexpr int exifOrientationTag = 0x0112;
constexpr int tiffShort = 3;

// Warnings that leave the image whole.
bool harmlessWarning(int code) {
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
           code == JWRN_BOGUS_ICC;
}

struct Reader {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool outOfMemory;
    bool tooManyScans;
};

Reader* readerOf(j_common_ptr info) {
    return reinterpret_cast<Reader*>(reinterpret_cast<char*>(info) - offsetof(Reader, info));
}

[[noreturn]] void fail(j_common_ptr info) {
    Reader* reader = readerOf(info);
    reader->message[0] = '\0';
    (*info->err->format_message)(info, reader->message);
    reader->outOfMemory = info->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(reader->jump, 1);
}

void onError(j_common_ptr info) { fail(info); }

void onMessage(j_common_ptr info, int level) {
    if (level < 0 && !harmlessWarning(info->err->msg_code)) fail(info);
}

void onOutput(j_common_ptr) {}

void onProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= maximumScans) return;
    Reader* reader = readerOf(info);
    reader->tooManyScans = true;
    std::longjmp(reader->jump, 1);
}

// The decompressor, with our error and progress handlers.
bool createDecompressor(Reader* reader) {
    reader->info.err = jpeg_std_error(&reader->errors);
    reader->errors.error_exit = onError;
    reader->errors.emit_message = onMessage;
    reader->errors.output_message = onOutput;
    reader->progress.progress_monitor = onProgress;
    if (setjmp(reader->jump) != 0) return false;
    jpeg_create_decompress(&reader->info);
    reader->info.progress = &reader->progress;
    return true;
}

// Up to the first scan: the header, the markers kept (APP1) and the blocks
// of every component. False after an error (the message is in the reader).
bool readHeader(Reader* reader, const uint8_t* data, size_t size) {
    if (setjmp(reader->jump) != 0) return false;
    jpeg_mem_src(&reader->info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&reader->info, int(exifMarker), savedMarkerLimit);
    jpeg_read_header(&reader->info, TRUE);
    return true;
}

// The rows of the image, straight into its pixels (3 bytes a pixel).
bool readRows(Reader* reader, uint8_t* pixels, size_t rowBytes) {
    if (setjmp(reader->jump) != 0) return false;
    jpeg_decompress_struct* info = &reader->info;
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);  // RGB out: output_components is 3
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels + size_t(info->output_scanline) * rowBytes;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

uint32_t readTiff(const uint8_t* at, int bytes, bool bigEndian) {
    uint32_t value = 0;
    for (int index = 0; index < bytes; ++index) {
        const int shift = bigEndian ? 8 * (bytes - 1 - index) : 8 * index;
        value |= uint32_t(at[index]) << shift;
    }
    return value;
}

const char* codingName(const jpeg_decompress_struct& info) {
    if (info.arith_code) return info.progressive_mode ? "progressive arithmetic-coded JPEG"
                                                      : "arithmetic-coded JPEG";
    if (info.progressive_mode) return "progressive JPEG";
    return "baseline JPEG";
}

}  // namespace

bool looksLikeJpeg(const std::vector<uint8_t>& file) {
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

int exifOrientation(const uint8_t* data, size_t length) {
    static const uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length < 6 + 8 || std::memcmp(data, exifHeader, 6) != 0) return 1;
    const uint8_t* tiff = data + 6;
    const size_t size = length - 6;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else
        return 1;
    if (readTiff(tiff + 2, 2, bigEndian) != 42) return 1;
    const uint32_t directory = readTiff(tiff + 4, 4, bigEndian);
    if (directory > size || size - directory < 2) return 1;
    const uint32_t entries = readTiff(tiff + directory, 2, bigEndian);
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const uint64_t at = uint64_t(directory) + 2 + uint64_t(entry) * 12;
        if (at + 12 > size) return 1;
        const uint8_t* field = tiff + at;
        if (readTiff(field, 2, bigEndian) != exifOrientationTag) continue;
        if (readTiff(field + 2, 2, bigEndian) != tiffShort ||
            readTiff(field + 4, 4, bigEndian) != 1)
            return 1;
        const uint32_t value = readTiff(field + 8, 2, bigEndian);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

void applyOrientation(int orientation, host::Image* image) {
    if (orientation < 2 || orientation > 8) return;
    const int width = image->width, height = image->height, planes = image->planes;
    const bool swapped = orientation >= 5;
    host::Image turned(swapped ? height : width, swapped ? width : height, planes);
    // For each pixel of the upright image, the stored pixel it shows.
    for (int row = 0; row < turned.height; ++row)
        for (int column = 0; column < turned.width; ++column) {
            int x = column, y = row;
            switch (orientation) {
            case 2: x = width - 1 - column; break;                        // mirror
            case 3: x = width - 1 - column; y = height - 1 - row; break;  // turn 180°
            case 4: y = height - 1 - row; break;                          // flip
            case 5: x = row; y = column; break;                           // transpose
            case 6: x = row; y = height - 1 - column; break;              // turn 90° clockwise
            case 7: x = width - 1 - row; y = height - 1 - column; break;  // transverse
            case 8: x = width - 1 - row; y = column; break;               // turn 90° anticlockwise
            }
            std::memcpy(turned.at(row, column), image->at(y, x), size_t(planes));
        }
    *image = std::move(turned);
}

bool decodeJpeg(const std::vector<uint8_t>& file, host::Image* image, std::string* kind,
                std::string* error, uint64_t maximumPixels) {
    Reader reader{};
    if (!createDecompressor(&reader)) {
        if (reader.outOfMemory) throw std::bad_alloc();
        *error = std::string("cannot read JPEG: ") + reader.message;
        return false;
    }
    struct Release {
        Reader* reader;
        ~Release() { jpeg_destroy_decompress(&reader->info); }
    } release{&reader};

    auto failed = [&](const std::string& what) {
        if (reader.outOfMemory) throw std::bad_alloc();
        *error = reader.tooManyScans ? "corrupt JPEG: more than " + std::to_string(maximumScans) +
                                           " scans"
                                     : what + std::string(reader.message);
        return false;
    };
    if (!readHeader(&reader, file.data(), file.size())) return failed("not a valid JPEG: ");
    const jpeg_decompress_struct& info = reader.info;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        *error = std::string(info.jpeg_color_space == JCS_CMYK ? "CMYK" : "YCCK") +
                 " JPEG is not supported: convert it to RGB first (its colours need a profile)";
        return false;
    }
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB &&
        info.jpeg_color_space != JCS_GRAYSCALE) {
        *error = "unsupported JPEG: " + std::to_string(info.num_components) +
                 " components in an unknown colour space";
        return false;
    }
    if (!checkImageSize(info.image_width, info.image_height, maximumPixels, error)) return false;
    if (!info.arith_code) {
        uint64_t blocks = 0;
        for (int component = 0; component < info.num_components; ++component)
            blocks += uint64_t(info.comp_info[component].width_in_blocks) *
                      info.comp_info[component].height_in_blocks;
        const uint64_t bits = blocks * uint64_t(info.progressive_mode ? progressiveBitsPerBlock
                                                                      : sequentialBitsPerBlock);
        if (uint64_t(file.size()) * 8 < bits) {
            *error = "truncated JPEG: " + std::to_string(file.size()) + " bytes cannot hold " +
                     std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                     " pixels";
            return false;
        }
    }
    int orientation = 1;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == exifMarker) {
            orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    std::string name = std::string(grey ? "grey " : "") + codingName(info);

    host::Image decoded(int(info.image_width), int(info.image_height), 3);
    if (!readRows(&reader, decoded.pixels.data(), size_t(decoded.width) * 3))
        return failed("corrupt or truncated JPEG: ");
    applyOrientation(orientation, &decoded);
    if (orientation != 1) name += ", EXIF orientation " + std::to_string(orientation);
    *image = std::move(decoded);
    *kind = name;
    return true;
}

void readJpegBytes(FILE* stream, std::vector<uint8_t>* file) {
    if (file->size() < 2) return;
    // Parsed from byte 2, after SOI; the bytes already read are taken first.
    size_t at = 2;
    auto next = [&](int* byte) {
        if (at < file->size()) {
            *byte = (*file)[at++];
            return true;
        }
        const int c = std::getc(stream);
        if (c == EOF) return false;
        file->push_back(uint8_t(c));
        ++at;
        *byte = c;
        return true;
    };
    auto skip = [&](size_t count) {
        const size_t buffered = std::min(count, file->size() - at);
        at += buffered;
        count -= buffered;
        if (count == 0) return true;
        if (!appendFromStream(stream, count, file)) return false;
        at += count;
        return true;
    };
    int byte = 0;
    int marker = -1;  // a marker met in entropy-coded data, not yet handled
    for (;;) {
        if (marker < 0) {
            // As libjpeg finds the next marker: anything up to 0xFF, then fill bytes.
            do {
                if (!next(&byte)) return;
            } while (byte != 0xFF);
            do {
                if (!next(&byte)) return;
            } while (byte == 0xFF);
            if (byte == 0) continue;
            marker = byte;
        }
        const int code = marker;
        marker = -1;
        if (code == 0xD9 || code == 0xD8) return;      // EOI, or a second SOI libjpeg refuses
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // no length
        int high = 0, low = 0;
        if (!next(&high) || !next(&low)) return;
        // A length below 2 skips nothing, as libjpeg reads it.
        const size_t length = size_t(high) << 8 | size_t(low);
        if (length > 2 && !skip(length - 2)) return;
        if (code != 0xDA) continue;
        // Entropy-coded data: 0xFF 0x00 is a data byte, restart markers
        // belong to it; any other marker ends it.
        for (;;) {
            if (!next(&byte)) return;
            if (byte != 0xFF) continue;
            do {
                if (!next(&byte)) return;
            } while (byte == 0xFF);
            if (byte == 0 || (byte >= 0xD0 && byte <= 0xD7)) continue;
            marker = byte;
            break;
        }
    }
}

}  // namespace cli
