// PNG files to the host's image (cli/ImageFiles.h's decodeImage and readers).
// Two decoders give the same result for every file: our own for the files
// encoders write (cli/PngDecode.cpp says which), on two threads for large
// images, and libspng for all the others, whose messages are the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageFiles.h"

namespace cli {

inline constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           bytes[3];
}

// Whether the decoder needs a chunk's data: the critical chunks (an unknown
// one makes the file unsupported) and tRNS; we apply no other ancillary chunk,
// so readers pass over their data without keeping it.
bool usedPngChunk(const uint8_t* type);

// A PNG held in memory, from its signature on (the caller has checked it).
bool decodePng(const std::vector<uint8_t>& file, InputImage* input, std::string* error,
               uint64_t maximumPixels);

// Each decoder alone. Ours says nothing: false when the file is not one it
// decodes, and then decodePng's result is libspng's. libspng's result and
// message are decodePng's for every file (the image fuzz target holds them
// to it).
bool decodePngDirectly(const std::vector<uint8_t>& file, InputImage* input,
                       uint64_t maximumPixels);
bool decodePngThroughLibspng(const std::vector<uint8_t>& file, InputImage* input,
                             std::string* error, uint64_t maximumPixels);

}  // namespace cli
