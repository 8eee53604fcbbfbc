// The --palette file: the colours of the result, each once, in the order of
// their first appearance (row by row, left to right), which is the order of
// the palette PNG's entries; alpha plays no part. Written in the format its
// extension names:
//   .gpl  GIMP palette (text: a header, then "R G B<TAB>Index N" per colour)
//   .pal  JASC (Paint Shop Pro) palette (text, CRLF lines: JASC-PAL, 0100,
//         the count, then "R G B" per colour)
//   .act  Adobe Color Table: 256 RGB triples (unused ones 0), the count and
//         the transparent index (0xFFFF: none) as 16-bit big-endian, 772 bytes
//   .png  a strip of 16 x 16 swatches, one per colour, left to right
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/zelvocolor.h"

namespace cli {

enum class PaletteFormat { gimp, jasc, adobe, png };

// The format that the extension of `path` names (any case); false for none.
bool paletteFormatOf(const std::string& path, PaletteFormat* format);

// The distinct R, G, B colours of the image (3 or 4 planes) in order of first
// appearance, as 0xRRGGBB.
std::vector<uint32_t> colorsInOrder(const zelvo_image& image);

// The file of `colors` in `format`; a GIMP palette is called `name`. False,
// with `error` saying why, when the format cannot hold them (an .act file
// more than 256 colours).
bool encodePalette(PaletteFormat format, const std::vector<uint32_t>& colors,
                   const std::string& name, std::vector<uint8_t>* file, std::string* error);

}  // namespace cli
