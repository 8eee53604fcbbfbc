// The files the tool writes from a result: 8-bit RGB or RGBA PNG, palette
// PNG (binary PPM is cli/Ppm.h), and the colour counts its messages give. A
// result is taken as the library keeps it (zelvo_result_image): rows of
// interleaved 8-bit pixels, 3 or 4 channels, `stride` bytes apart; a host
// image is such a view of its own pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"
#include "lib/zelvocolor.h"

namespace cli {

// The pixels of `image`, read only, as long as it lives unchanged.
zelvo_image viewOf(const host::Image& image);

// How a PNG is compressed. The tool's reduced images (a few hundred exact
// colours) compress best and fastest unfiltered at a low level; photographs
// with noise (the benchmarks' inputs) need libspng's row filters.
enum class PngCompression { reducedImage, photograph };
// The zlib level of a reduced image's rows, which are written unfiltered.
constexpr int reducedPngLevel = 2;

// 8-bit RGB (3 channels) or RGBA (4 channels) PNG.
bool encodePng(const zelvo_image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression = PngCompression::reducedImage);
bool encodePng(const host::Image& image, std::vector<uint8_t>* file, std::string* error,
               PngCompression compression = PngCompression::reducedImage);

// Palette PNG (colour type 3, 8-bit indices) whose entries are exactly the
// distinct colours of the image, in order of first appearance
// (host/FirstAppearancePalette.h); with 4 channels each entry is a colour
// with its alpha and a tRNS chunk holds the alphas (left out when every
// alpha is 255). False, with `error` saying why, when the image has more
// than 256 distinct entries.
bool encodeIndexedPng(const zelvo_image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error);
bool encodeIndexedPng(const host::Image& image, std::vector<uint8_t>* file, int* entries,
                      std::string* error);

// Distinct R, G, B colours of the rectangle's pixels, counted up to `limit` + 1.
int countColors(const zelvo_image& image, const Rect16& rect, int limit);
int countColors(const host::Image& image, const Rect16& rect, int limit);

}  // namespace cli
