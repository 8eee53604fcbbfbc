// Fuzz target: the tool's JPEG reader. The bytes (with an SOI marker put in
// front when they lack one, so that every input reaches libjpeg) go through
// decodeImage in memory and readImageFile from a file, which reads only up
// to the EOI marker: both must agree, and a decoded image must have the size
// it says. The EXIF orientation parser gets the raw bytes as an APP1
// segment's data, and the turn it names must keep every pixel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "cli/ImageFiles.h"
#include "cli/Jpeg.h"

namespace {

// Small enough that a decoded fuzz input stays far below the memory limit.
constexpr uint64_t fuzzPixelLimit = 1 << 20;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = cli::exifOrientation(data, size);
    check(orientation >= 1 && orientation <= 8);

    std::vector<uint8_t> file(data, data + size);
    if (!cli::looksLikeJpeg(file)) file.insert(file.begin(), {0xFF, 0xD8, 0xFF});
    cli::InputImage decoded;
    std::string error;
    const bool inMemory = cli::decodeImage(file, &decoded, &error, fuzzPixelLimit);

    static const int descriptor = memfd_create("fuzz-jpeg", 0);
    check(descriptor >= 0);
    check(ftruncate(descriptor, 0) == 0);
    check(pwrite(descriptor, file.data(), file.size(), 0) == ssize_t(file.size()));
    cli::InputImage read;
    std::string readError;
    const bool fromFile = cli::readImageFile("/proc/self/fd/" + std::to_string(descriptor), &read,
                                             &readError, fuzzPixelLimit);
    check(inMemory == fromFile);
    if (!inMemory) return 0;
    check(read.image.width == decoded.image.width && read.image.height == decoded.image.height &&
          read.image.pixels == decoded.image.pixels);
    check(decoded.image.planes == 3 &&
          decoded.image.pixels.size() == size_t(decoded.image.width) * decoded.image.height * 3);

    // A turn moves pixels and never loses one: turned twice by 180°, the image is back.
    if (decoded.image.pixels.size() <= 16384) {
        host::Image turned = decoded.image;
        cli::applyOrientation(orientation, &turned);
        check(size_t(turned.width) * turned.height ==
              size_t(decoded.image.width) * decoded.image.height);
        host::Image twice = decoded.image;
        cli::applyOrientation(3, &twice);
        cli::applyOrientation(3, &twice);
        check(twice.pixels == decoded.image.pixels);
    }
    return 0;
}
