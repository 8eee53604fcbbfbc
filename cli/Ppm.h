// Binary PPM (P6, maxval 255) to and from the host's interleaved 8-bit image,
// and the size rule every image file obeys. No library beyond the C++ one:
// the tool (through ImageFiles.h) and the test programs cross-built for
// Windows read and write PPM by these same rules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Host.h"

namespace cli {

// The largest side the host's 16-bit rectangles can describe.
constexpr int maximumImageSide = 32767;
// Images of more pixels are refused unless the caller raises the limit
// (zelvocolor's --max-pixels), as image tools refuse them: a header alone
// must not be able to ask for gigabytes.
constexpr uint64_t defaultMaximumPixels = 1000000000;

// False, with the message in `error`, when a side is 0 or larger than
// maximumImageSide, or the image has more than `maximumPixels` pixels.
bool checkImageSize(uint64_t width, uint64_t height, uint64_t maximumPixels, std::string* error);

// Appends up to `count` bytes of the stream; false when fewer came. Room
// reserved in `file` is filled at once, beyond it the file grows a piece at a
// time, as far as bytes arrive.
bool appendFromStream(FILE* stream, size_t count, std::vector<uint8_t>* file);

// The bytes from the stream's position to the end of its file, or UINT64_MAX
// when it is no regular file (a pipe, a terminal, a device).
uint64_t bytesLeftIn(FILE* stream);

// With a file's first bytes (at least "P6") in `file`: reads on up to the
// end of the raster its header declares, when that size is acceptable, else
// no further than the header. The decoder then judges what was read.
void readPpmBytes(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file);

// What a PPM's header says; the raster starts `rasterStart` bytes into the
// file's bytes.
struct PpmHeader {
    uint64_t width = 0, height = 0, maxval = 0;
    size_t rasterStart = 0;
    size_t rasterBytes() const { return size_t(width) * size_t(height) * 3; }
};
// readPpmBytes in two steps. The first reads no further than the header:
// true, with it in `header`, when the header is whole and its raster's size
// is acceptable (maxval 255, checkImageSize). The second then reads on to the
// raster's end as readPpmBytes does.
bool readPpmHeader(FILE* stream, uint64_t maximumPixels, std::vector<uint8_t>* file,
                   PpmHeader* header);
void readPpmRaster(FILE* stream, const PpmHeader& header, std::vector<uint8_t>* file);

// A PPM held in memory, starting "P6": whitespace- and comment-separated
// width, height and maxval 255, one whitespace byte, then width × height × 3
// bytes (anything after them is ignored). 3 planes.
bool decodePpm(const std::vector<uint8_t>& file, host::Image* image, std::string* error,
               uint64_t maximumPixels = defaultMaximumPixels);
// The same, the file's own buffer becoming the image's when it has little
// more room than the raster (no second copy of it); a file that cannot be
// decoded is left as it was.
bool decodePpm(std::vector<uint8_t>&& file, host::Image* image, std::string* error,
               uint64_t maximumPixels = defaultMaximumPixels);

// Reads a PPM file (only the bytes readPpmBytes reads) and decodes it; false
// with a message naming the file when it cannot be read or decoded.
bool readPpmFile(const std::string& path, host::Image* image, std::string* error,
                 uint64_t maximumPixels = defaultMaximumPixels);

// The header encodePpm writes: "P6\nWIDTH HEIGHT\n255\n".
std::string ppmHeader(int width, int height);
// P6, maxval 255; a fourth plane is left out.
std::vector<uint8_t> encodePpm(const host::Image& image);
// The same of `height` rows of `width` pixels of `planes` bytes (3 or 4),
// each row `stride` bytes after the one before.
std::vector<uint8_t> encodePpm(const uint8_t* pixels, int width, int height, int planes,
                               size_t stride);

}  // namespace cli
