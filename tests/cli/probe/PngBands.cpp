// Writes a PNG in bands for tests/cli/png_bands_test.py, which reads it back
// with Pillow and Python's zlib:
//   png-bands LAYOUT WIDTH HEIGHT BAND_ROWS RAW OUT
// LAYOUT is indexed, rgb or rgba; RAW holds HEIGHT rows of WIDTH pixels (RGB
// for indexed, numbered here by first appearance, else the PNG's own
// samples); BAND_ROWS 0 is the default band size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/PngBands.h"
#include "host/FirstAppearancePalette.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: png-bands indexed|rgb|rgba WIDTH HEIGHT BAND_ROWS RAW OUT\n");
        return 2;
    }
    const std::string kind = argv[1];
    const unsigned width = unsigned(std::strtoul(argv[2], nullptr, 10));
    const unsigned height = unsigned(std::strtoul(argv[3], nullptr, 10));
    const unsigned bandRows = unsigned(std::strtoul(argv[4], nullptr, 10));
    std::ifstream in(argv[5], std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    const cli::PngLayout layout = kind == "indexed" ? cli::PngLayout::indexed
                                  : kind == "rgb"   ? cli::PngLayout::rgb
                                                    : cli::PngLayout::rgba;
    const size_t pixelBytes = kind == "rgba" ? 4 : 3;
    if (raw.size() != size_t(width) * height * pixelBytes) {
        std::fprintf(stderr, "png-bands: %zu bytes of raw samples\n", raw.size());
        return 2;
    }
    cli::BandedPng bands(layout, width, height, bandRows);
    std::vector<uint32_t> palette;
    if (layout == cli::PngLayout::indexed) {
        host::FirstAppearancePalette numbering(3);
        std::vector<uint8_t> indices(width);
        for (unsigned row = 0; row < height; ++row) {
            std::string error;
            if (!numbering.number(&raw[size_t(row) * width * 3], width, indices.data(), &error)) {
                std::fprintf(stderr, "png-bands: %s\n", error.c_str());
                return 2;
            }
            bands.addRows(indices.data(), width, 1);
        }
        palette = numbering.colors();
    } else {
        bands.addRows(raw.data(), size_t(width) * pixelBytes, height);
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!bands.finish(palette, &file, &error)) {
        std::fprintf(stderr, "png-bands: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[6], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return out ? 0 : 1;
}
