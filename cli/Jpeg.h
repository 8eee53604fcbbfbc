// JPEG input through libjpeg-turbo: baseline, extended and progressive
// files, colour (YCbCr or RGB) and grey, decoded to the host's 3-plane RGB
// image and turned the way their EXIF orientation says. CMYK and YCCK files
// are refused: their colours need a profile to become RGB, which the tool
// does not apply.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Ppm.h"
#include "host/Host.h"

namespace cli {

// Whether the bytes start as a JPEG does (SOI and the first marker's 0xFF).
bool looksLikeJpeg(const std::vector<uint8_t>& file);

// A JPEG held in memory. False, with the message in `error`, when it is
// corrupt, truncated, of an unsupported kind, or larger than `maximumPixels`
// (judged from its header, before anything of the image's size is
// allocated). `kind` names what was read ("progressive JPEG", ...). Throws
// std::bad_alloc when memory runs out.
bool decodeJpeg(const std::vector<uint8_t>& file, host::Image* image, std::string* kind,
                std::string* error, uint64_t maximumPixels = defaultMaximumPixels);

// With a file's first bytes (at least the SOI marker) in `file`: reads on,
// marker by marker and through the entropy-coded data, up to the EOI marker
// or the end of the stream. The decoder then judges what was read.
void readJpegBytes(FILE* stream, std::vector<uint8_t>* file);

// The EXIF orientation (1 to 8) of an APP1 segment's data ("Exif\0\0" and a
// TIFF structure), or 1 when it holds none that is valid.
int exifOrientation(const uint8_t* data, size_t length);

// Turns `image` upright from EXIF orientation 2 to 8 (1 and anything else
// leave it as it is); 5 to 8 swap its width and height.
void applyOrientation(int orientation, host::Image* image);

}  // namespace cli
