// Image files of the command line: PNG through libspng, JPEG through
// libjpeg-turbo (input only, cli/Jpeg.h) and binary PPM (P6, maxval 255),
// decoded to the host's interleaved 8-bit image (3 planes, or 4 when the file
// carries transparency) and encoded back. The kind of an input is taken from
// its first bytes, never from its name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "host/Host.h"

namespace cli {

struct InputImage {
    host::Image image;     // planes 3 (R, G, B) or 4 (R, G, B, alpha)
    std::string kind;      // for messages: "8-bit RGB PNG", "progressive JPEG", "PPM", ...
    // What was ignored in a file that could still be read (a misplaced or
    // malformed tRNS chunk), one notice each; from readImageFile and
    // readImageStream with the file's name in front.
    std::vector<std::string> notices;
};

// Reads and decodes a PNG, JPEG or PPM file. False with a message in `error`
// when the file cannot be read, is corrupt or truncated, is of an unsupported
// kind, or has more than `maximumPixels` pixels. Only the bytes the format
// calls for are read (a PNG up to its IEND chunk, a JPEG up to its EOI
// marker, a PPM up to the end of its raster).
bool readImageFile(const std::string& path, InputImage* input, std::string* error,
                   uint64_t maximumPixels = defaultMaximumPixels);

// The same from an open stream (standard input), read as far as the format
// calls for and left open; `name` is how messages call it.
bool readImageStream(FILE* stream, const std::string& name, InputImage* input,
                     std::string* error, uint64_t maximumPixels = defaultMaximumPixels);

// A decoded PNG, JPEG or PPM held in memory (the same rules as readImageFile).
// Nothing proportional to the declared size is allocated before the file is
// known to hold enough data for it.
bool decodeImage(const std::vector<uint8_t>& file, InputImage* input, std::string* error,
                 uint64_t maximumPixels = defaultMaximumPixels);

// How a PNG is compressed. The tool's reduced images (a few hundred exact
// colours) compress best and fastest unfiltered at a low level; photographs
// with noise (the benchmarks' inputs) need libspng's row filters.
enum class PngCompression { reducedImage, photograph };
// The zlib level of a reduced image's rows, which are written unfiltered.
constexpr int reducedPngLevel = 2;

// 8-bit RGB (3 planes) or RGBA (4 planes) PNG.
bool encodePng(const host::Image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression = PngCompression::reducedImage);

// Palette PNG (colour type 3, 8-bit indices) whose entries are exactly the
// distinct colours of the image, in order of first appearance; with 4 planes
// each entry is a colour with its alpha and a tRNS chunk holds the alphas
// (left out when every alpha is 255). False, with `error` saying why, when the
// image has more than 256 distinct entries.
bool encodeIndexedPng(const host::Image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error);

// The palette of encodeIndexedPng: entries numbered by first appearance of
// the pixels' colours (with their alpha when there are 4 planes), pixels
// given in order, in one run or several. A small open-addressed table (a few
// hundred keys at most) costs far less per pixel than a general hash map.
class FirstAppearancePalette {
public:
    explicit FirstAppearancePalette(int planes);
    // The entries of `count` pixels into `indices`; false, with `error` saying
    // why, when a 257th entry appears.
    bool number(const uint8_t* pixels, size_t count, uint8_t* indices, std::string* error);
    // R << 24 | G << 16 | B << 8 | A, by entry
    const std::vector<uint32_t>& colors() const { return colors_; }

private:
    static constexpr uint32_t slots = 1024;
    static constexpr uint64_t noKey = 0;  // keys carry a set low bit: 0 is an empty slot
    size_t planes_;
    bool alpha_;
    std::vector<uint64_t> slotKeys_;
    std::vector<uint8_t> slotEntries_;
    std::vector<uint32_t> colors_;
    uint64_t lastKey_ = noKey;
    uint8_t lastEntry_ = 0;
};

// encodePpm (binary PPM) is declared in cli/Ppm.h.

// Distinct R, G, B colours of the rectangle's pixels, counted up to `limit` + 1.
int countColors(const host::Image& image, const Rect16& rect, int limit);

}  // namespace cli
