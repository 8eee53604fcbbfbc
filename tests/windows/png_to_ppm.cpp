// Test tool: converts an image file (the samples' PNG) to a binary PPM (P6,
// maxval 255) with the tool's own image files, so the Windows harness and the
// native driver read the same pixels.   png_to_ppm INPUT.png OUTPUT.ppm
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ImageFiles.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.png OUTPUT.ppm\n", argv[0]);
        return 1;
    }
    cli::InputImage input;
    std::string error;
    if (!cli::readImageFile(argv[1], &input, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> file = cli::encodePpm(input.image);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
