// Image files of the benchmarks and their tools, read and written by the
// tool's own rules (cli/ImageFiles.h); R, G, B only, as the measures need.
#pragma once

#include <string>
#include <utility>

#include "cli/ImageFiles.h"

namespace bench {

// Any image the tool reads, with its transparency plane left out.
inline bool readRgbImage(const std::string& path, host::Image* image, std::string* error) {
    cli::InputImage input;
    if (!cli::readImageFile(path, &input, error)) return false;
    if (input.image.planes == 4) {
        host::Image rgb(input.image.width, input.image.height, 3);
        const size_t pixels = size_t(rgb.width) * size_t(rgb.height);
        for (size_t k = 0; k < pixels; ++k)
            for (int c = 0; c < 3; ++c) rgb.pixels[3 * k + size_t(c)] = input.image.pixels[4 * k + size_t(c)];
        input.image = std::move(rgb);
    }
    *image = std::move(input.image);
    return true;
}

}  // namespace bench
