// Test tool: writes a 38-byte parameter block, the plug-in's defaults
// (applyDefaults, dialog not pending) changed as the named preset says.
//   make_parameters PRESET OUTPUT.bin
#include <cstdio>
#include <cstring>
#include <string>

#include "TestBytes.h"
#include "parameters/FilterParameters.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PRESET OUTPUT.bin\n", argv[0]);
        return 1;
    }
    FilterParameters p = testing_support::defaultParameters();
    p.dialogPending = 0;
    const std::string preset = argv[1];
    if (preset == "defaults") {
    } else if (preset == "colors16-high") {
        p.numberOfColors = 16;
        p.flags = uint16_t(p.flags & ~flagShadingMask);  // shading High
    } else if (preset == "standard-cie") {
        p.flags = uint16_t(p.flags | flagStandardCie);
    } else if (preset == "diffusion") {
        p.errorDiffusion = 1;
        p.diffusionStrength = 75;
    } else if (preset == "sort-hsv") {
        p.flags = uint16_t(p.flags & ~flagSortOrderMask);  // sort order 0
    } else if (preset == "mixed") {
        // Everything at once, with gammas, emphasis and weights that make the
        // power functions and the conditioning work on non-trivial values.
        p.numberOfColors = 37;
        p.inputGamma100 = 180;
        p.displayGamma100 = 220;
        p.emphasis100 = -40;
        p.redWeight10 = 15;
        p.blueWeight10 = 25;
        p.errorDiffusion = 1;
        p.diffusionStrength = 100;
        p.flags = uint16_t((p.flags & ~(flagSortOrderMask | flagShadingMask | flagDarkLinear)) |
                           (2 << 2) | 1 | flagStandardCie);
    } else {
        std::fprintf(stderr, "unknown preset %s\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    bool ok = std::fwrite(&p, 1, sizeof p, out) == sizeof p;
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
