// The PPM header is parsed by hand: magic "P6", whitespace and comments
// (from '#' to the end of the line) before each decimal number, then exactly
// one whitespace byte before the raster.
#include "cli/Ppm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "cli/LargeBuffers.h"

namespace cli {

namespace {

// A PPM header longer than this (in comments) is not read further.
constexpr size_t ppmHeaderLimit = size_t(1) << 20;

bool skipSpace(const std::vector<uint8_t>& file, size_t* at) {
    bool any = false;
    while (*at < file.size()) {
        uint8_t c = file[*at];
        if (c == '#') {
            while (*at < file.size() && file[*at] != '\n' && file[*at] != '\r') ++*at;
            any = true;
        } else if (std::isspace(c)) {
            ++*at;
            any = true;
        } else {
            break;
        }
    }
    return any;
}

bool readNumber(const std::vector<uint8_t>& file, size_t* at, uint64_t* value) {
    if (!skipSpace(file, at)) return false;
    size_t start = *at;
    *value = 0;
    while (*at < file.size() && std::isdigit(file[*at])) {
        *value = *value * 10 + uint64_t(file[*at] - '0');
        if (*value > 1000000000ull) return false;
        ++*at;
    }
    return *at > start;
}

// False when the bytes do not (or not yet) hold a whole header.
bool parsePpmHeader(const std::vector<uint8_t>& file, PpmHeader* header) {
    size_t at = 2;
    if (!readNumber(file, &at, &header->width) || !readNumber(file, &at, &header->height) ||
        !readNumber(file, &at, &header->maxval) || at >= file.size() || !std::isspace(file[at]))
        return false;
    header->rasterStart = at + 1;  // the single whitespace byte before the raster
    return true;
}

}  // namespace

bool checkImageSize(uint64_t width, uint64_t height, uint64_t maximumPixels, std::string* error) {
    if (width == 0 || height == 0 || width > uint64_t(maximumImageSide) ||
        height > uint64_t(maximumImageSide)) {
        *error = "unsupported image size " + std::to_string(width) + " x " +
                 std::to_string(height) + " (each side must be 1 to " +
                 std::to_string(maximumImageSide) + ")";
        return false;
    }
    if (width * height > maximumPixels) {
        *error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is larger than the limit of " + std::to_string(maximumPixels) +
                 " pixels (--max-pixels raises it)";
        return false;
    }
    return true;
}

uint64_t bytesLeftIn(FILE* stream) {
#ifdef _WIN32
    (void)stream;  // the programs cross-built for Windows read small files
    return UINT64_MAX;
#else
    struct stat status;
    const off_t position = ftello(stream);
    if (position < 0 || fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return UINT64_MAX;
    return uint64_t(std::max<off_t>(status.st_size - position, 0));
#endif
}

bool appendFromStream(FILE* stream, size_t count, std::vector<uint8_t>* file) {
    // Straight into the file's bytes: into the room already reserved at once,
    // beyond it a piece at a time, so that nothing is on the stack and a
    // declared length grows the file only as far as bytes arrive.
    constexpr size_t piece = size_t(1) << 16;
    while (count > 0) {
        const size_t start = file->size();
        const size_t wanted = std::min(count, std::max(piece, file->capacity() - start));
        file->resize(start + wanted);
        const size_t got = std::fread(file->data() + start, 1, wanted, stream);
        file->resize(start + got);
        if (got == 0) return false;
        count -= got;
    }
    return true;
}

bool readPpmHeader(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file,
                   PpmHeader* header) {
    while (!parsePpmHeader(*file, header)) {
        if (file->size() >= ppmHeaderLimit || !appendFromStream(stream, 4096, file)) return false;
    }
    std::string ignored;
    return header->maxval == 255 &&
           checkImageSize(header->width, header->height, maximumPixels, &ignored);
}

void readPpmBytes(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file) {
    PpmHeader header;
    if (readPpmHeader(stream, maximumPixels, file, &header)) readPpmRaster(stream, header, file);
}

void readPpmRaster(FILE* stream, const PpmHeader& header, std::vector<uint8_t>* file) {
    const size_t wanted = header.rasterStart + header.rasterBytes();
    if (file->size() >= wanted) return;
    // A regular file's room at once, as far as the file goes.
    const uint64_t left = bytesLeftIn(stream);
    if (left != UINT64_MAX)
        reserveForFilling(file, file->size() + size_t(std::min<uint64_t>(left, wanted - file->size())));
    appendFromStream(stream, wanted - file->size(), file);
}

namespace {

// Checks a PPM held in memory; the raster's place and size when it is whole.
bool checkPpm(const std::vector<uint8_t>& file, std::string* error, uint64_t maximumPixels,
              PpmHeader* header, size_t* bytes) {
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') {
        *error = "not a binary PPM (P6)";
        return false;
    }
    if (!parsePpmHeader(file, header)) {
        *error = "bad PPM header";
        return false;
    }
    const uint64_t width = header->width, height = header->height, maxval = header->maxval;
    const size_t at = header->rasterStart;
    if (maxval != 255) {
        *error = "unsupported PPM maxval " + std::to_string(maxval) + " (only 255 is read)";
        return false;
    }
    if (!checkImageSize(width, height, maximumPixels, error)) return false;
    *bytes = size_t(width) * size_t(height) * 3;
    if (file.size() - at < *bytes) {
        *error = "truncated PPM: " + std::to_string(file.size() - at) + " of " +
                 std::to_string(*bytes) + " raster bytes";
        return false;
    }
    return true;
}

}  // namespace

bool decodePpm(const std::vector<uint8_t>& file, host::Image* image, std::string* error,
               uint64_t maximumPixels) {
    PpmHeader header;
    size_t bytes = 0;
    if (!checkPpm(file, error, maximumPixels, &header, &bytes)) return false;
    host::Image decoded(int(header.width), int(header.height), 3);
    std::memcpy(decoded.pixels.data(), &file[header.rasterStart], bytes);
    *image = std::move(decoded);
    return true;
}

bool decodePpm(std::vector<uint8_t>&& file, host::Image* image, std::string* error,
               uint64_t maximumPixels) {
    PpmHeader header;
    size_t bytes = 0;
    if (!checkPpm(file, error, maximumPixels, &header, &bytes)) return false;
    // A buffer grown as a stream's bytes came may be far larger than its
    // raster: the image would keep that room through the run.
    if (file.capacity() - bytes > bytes / 16) return decodePpm(file, image, error, maximumPixels);
    // The raster moves over the header, and the file's bytes are the image's.
    std::memmove(file.data(), &file[header.rasterStart], bytes);
    file.resize(bytes);
    image->width = int(header.width);
    image->height = int(header.height);
    image->planes = 3;
    image->pixels = std::move(file);
    return true;
}

bool readPpmFile(const std::string& path, host::Image* image, std::string* error,
                 uint64_t maximumPixels) {
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> file;
    const bool isPpm = appendFromStream(stream, 2, &file) && file[0] == 'P' && file[1] == '6';
    if (isPpm) readPpmBytes(stream, maximumPixels, &file);
    const bool failed = std::ferror(stream) != 0;
    const int readErrno = errno;
    std::fclose(stream);
    if (failed) {
        *error = "cannot read " + path + ": " + std::strerror(readErrno);
        return false;
    }
    if (!isPpm) {
        *error = path + ": not a binary PPM (P6)";
        return false;
    }
    if (!decodePpm(std::move(file), image, error, maximumPixels)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::string ppmHeader(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

std::vector<uint8_t> encodePpm(const host::Image& image) {
    return encodePpm(image.pixels.data(), image.width, image.height, image.planes,
                     size_t(image.width) * size_t(image.planes));
}

// The file is sized once; three planes go a row at a time, four drop their
// alpha in a loop that writes straight into it.
std::vector<uint8_t> encodePpm(const uint8_t* pixels, int width, int height, int planes,
                               size_t stride) {
    const std::string header = ppmHeader(width, height);
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> file(header.size() + rowBytes * size_t(height));
    std::memcpy(file.data(), header.data(), header.size());
    uint8_t* to = file.data() + header.size();
    for (int row = 0; row < height; ++row, to += rowBytes) {
        const uint8_t* from = pixels + size_t(row) * stride;
        if (planes == 3) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int column = 0; column < width; ++column, from += planes) {
            to[3 * column] = from[0];
            to[3 * column + 1] = from[1];
            to[3 * column + 2] = from[2];
        }
    }
    return file;
}

}  // namespace cli
