// The readers: PNG files are decoded by cli/PngDecode.cpp, JPEG by
// cli/Jpeg.cpp, PPM by cli/Ppm.cpp (anything after the raster is ignored, as
// a further image of a multi-image file would be). The writers are
// cli/ImageEncoding.h.
#include "cli/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/Jpeg.h"
#include "cli/LargeBuffers.h"
#include "cli/PngDecode.h"
#include "cli/RasterRead.h"
#include "host/ImageMemory.h"

namespace cli {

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
// at once; a PPM's raster in a regular file goes straight into `image`
// instead: then the outcome of readPpmRasterStraight (1 read, -1 failed with
// `error`), else 0.
int readImageBytes(FILE* stream, uint64_t maximumPixels, const std::string& name,
                   std::vector<uint8_t>* file, host::Image* image, std::string* error) {
    if (!appendFromStream(stream, 8, file)) return 0;
    if (std::memcmp(file->data(), pngSignature, 8) == 0) {
        reserveForFilling(file, file->size() + size_t(pngBytesAhead(stream)));
        host::faultRoomOnThreads(file, 0);
        for (;;) {
            const size_t start = file->size();
            if (!appendFromStream(stream, 8, file)) return 0;
            const uint32_t length = bigEndian32(&(*file)[start]);
            if (length > 0x7FFFFFFFu) return 0;
            if (!usedPngChunk(&(*file)[start + 4])) {
                if (!skipInStream(stream, uint64_t(length) + 4)) return 0;
                file->resize(start);
                continue;
            }
            if (!appendFromStream(stream, size_t(length) + 4, file)) return 0;
            if (std::memcmp(&(*file)[start + 4], "IEND", 4) == 0) return 0;
        }
    }
    if ((*file)[0] == 'P' && (*file)[1] == '6') {
        PpmHeader header;
        if (!readPpmHeader(stream, maximumPixels, file, &header)) return 0;
        const int straight = readPpmRasterStraight(stream, header, *file, name, image, error);
        if (straight == 0) readPpmRaster(stream, header, file);
        return straight;
    }
    if (looksLikeJpeg(*file)) readJpegBytes(stream, file);
    return 0;
}

}  // namespace

bool readImageStream(FILE* stream, const std::string& name, InputImage* input,
                     std::string* error, uint64_t maximumPixels) {
    std::vector<uint8_t> file;
    errno = 0;
    const int straight = readImageBytes(stream, maximumPixels, name, &file, &input->image, error);
    if (straight != 0) {
        if (straight > 0) input->kind = "PPM";
        return straight > 0;
    }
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

}  // namespace cli
