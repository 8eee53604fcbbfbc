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

#include "cli/ImageEncoding.h"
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

// The encoders (PNG, palette PNG, PPM) and the colour counts of a result are
// cli/ImageEncoding.h.

}  // namespace cli
