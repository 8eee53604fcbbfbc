// Fuzz target: the command-line tool's PNG and PPM readers. The same bytes go
// through decodeImage (in memory) and readImageFile (from a file, read only as
// far as the format calls for): both must agree, and a decoded image must
// encode again in every output form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "cli/ImageFiles.h"

namespace {

// Small enough that a decoded fuzz input stays far below the memory limit.
constexpr uint64_t fuzzPixelLimit = 1 << 20;

void check(bool condition) {
    if (!condition) __builtin_trap();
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
