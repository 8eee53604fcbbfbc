// Fuzz target: the command-line tool's PNG and PPM readers. The same bytes go
// through decodeImage (in memory) and readImageFile (from a file, read only as
// far as the format calls for): both must agree, and a decoded image must
// encode again in every output form. A PNG must get from decodeImage what
// libspng alone makes of it, result and message, but for the one kind of file
// our decoder reads and zlib refuses (cli/PngDecode.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include "cli/ImageFiles.h"
#include "cli/PngDecode.h"

namespace {

// Small enough that a decoded fuzz input stays far below the memory limit.
constexpr uint64_t fuzzPixelLimit = 1 << 20;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Whether zlib refuses the IDAT data for a Huffman code that is incomplete,
// which ISA-L decodes (zlib's words for a set of code lengths, of literals
// and lengths, or of distances that is incomplete or over-full).
bool zlibRefusesACode(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> data;
    for (size_t at = 8; file.size() - at >= 12;) {
        const uint32_t length = cli::bigEndian32(&file[at]);
        if (length > file.size() - at - 12) break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), &file[at + 8], &file[at + 8] + length);
        at += 12 + size_t(length);
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = data.data();
    stream.avail_in = uInt(data.size());
    uint8_t out[4096];
    int code = Z_OK;
    while (code == Z_OK) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        code = inflate(&stream, Z_NO_FLUSH);
    }
    const std::string message = stream.msg != nullptr ? stream.msg : "";
    inflateEnd(&stream);
    return code == Z_DATA_ERROR &&
           (message == "invalid code lengths set" || message == "invalid literal/lengths set" ||
            message == "invalid distances set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    cli::InputImage decoded;
    std::string error;
    const bool inMemory = cli::decodeImage(file, &decoded, &error, fuzzPixelLimit);

    static const int descriptor = memfd_create("fuzz-image", 0);
    check(descriptor >= 0);
    check(ftruncate(descriptor, 0) == 0);
    check(pwrite(descriptor, data, size, 0) == ssize_t(size));
    cli::InputImage read;
    std::string readError;
    const bool fromFile = cli::readImageFile("/proc/self/fd/" + std::to_string(descriptor), &read,
                                             &readError, fuzzPixelLimit);
    check(inMemory == fromFile);
    if (size >= 8 && std::memcmp(data, cli::pngSignature, 8) == 0) {
        cli::InputImage reference;
        std::string referenceError;
        const bool byLibspng = cli::decodePngThroughLibspng(file, &reference, &referenceError, fuzzPixelLimit);
        if (inMemory && !byLibspng) {
            check(zlibRefusesACode(file));
        } else {
            check(inMemory == byLibspng && error == referenceError);
            if (inMemory)
                check(reference.image.pixels == decoded.image.pixels &&
                      reference.image.planes == decoded.image.planes &&
                      reference.image.width == decoded.image.width &&
                      reference.kind == decoded.kind && reference.notices == decoded.notices);
        }
    }
    if (!inMemory) return 0;
    check(read.image.width == decoded.image.width && read.image.height == decoded.image.height &&
          read.image.planes == decoded.image.planes && read.image.pixels == decoded.image.pixels);
    check(decoded.image.pixels.size() == size_t(decoded.image.width) * decoded.image.height *
                                             size_t(decoded.image.planes));

    if (decoded.image.pixels.size() <= 16384) {
        std::vector<uint8_t> png;
        check(cli::encodePng(decoded.image, &png, &error));
        cli::InputImage again;
        check(cli::decodeImage(png, &again, &error, fuzzPixelLimit));
        check(again.image.pixels == decoded.image.pixels);
        int entries = 0;
        std::vector<uint8_t> indexed;
        if (cli::encodeIndexedPng(decoded.image, &indexed, &entries, &error)) {
            check(cli::decodeImage(indexed, &again, &error, fuzzPixelLimit));
            check(again.image.pixels == decoded.image.pixels);
        }
        check(!cli::encodePpm(decoded.image).empty());
    }
    return 0;
}
