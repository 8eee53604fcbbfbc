// The image data of a PNG to the host's image, for our own decoder
// (cli/PngDecode.cpp), which has read the chunks before it: the IDAT chunks'
// zlib stream inflated, the row filters undone, the samples turned into 8-bit
// RGB or RGBA pixels. The rules of the pixels are those of cli/PngDecode.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "host/Host.h"

namespace cli {

// PNG colour types, as IHDR numbers them.
enum PngColorType : int { pngGrey = 0, pngRgb = 2, pngPalette = 3, pngGreyAlpha = 4, pngRgba = 6 };

// What the image data holds and what it becomes.
struct PngImageData {
    uint32_t width = 0, height = 0;  // 1 to 32767 each
    int colorType = pngGrey;
    int depth = 8;            // bits a sample: 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false;  // Adam7
    int planes = 3;           // 3, or 4 with an alpha plane
    // Grey or RGB with a tRNS colour, which becomes transparent; the key's
    // samples are at most the depth's largest value.
    bool keyed = false;
    uint32_t key[3] = {};
    // A palette: its entries, each R, G, B and the alpha tRNS gives it (255
    // without one).
    int entries = 0;
    uint8_t palette[256][4] = {};
    // The IDAT chunks' data, in order, each with its chunk's type in front
    // of it and its CRC after it, as in the file.
    struct Piece {
        const uint8_t* data;
        uint32_t length;
    };
    std::vector<Piece> pieces;
    bool crcsChecked = false;  // else the chunks' CRCs are checked here
};

// The image, or false (`image` then as it was) when a chunk's CRC is wrong,
// the data is not one zlib stream (a window of at most 32 KiB, no preset
// dictionary, a correct Adler-32) of exactly the image's rows that ends with
// the last piece, a row has a filter type beyond 4, or a palette index has
// no entry. Large images are undone on a second thread, behind the inflate.
bool decodePngImageData(const PngImageData& data, host::Image* image);

}  // namespace cli
