/*
 * Resets a parameter block in place; `flags` is read before it is rewritten, so a new block needs
 * it initialised first.
 */
#include "parameters/FilterParameters.h"

void applyDefaults(FilterParameters* parameters) {
    parameters->reserved2 = 0;
    parameters->inputGamma100 = 100;
    parameters->displayGamma100 = 100;
    parameters->emphasis100 = 0;
    parameters->lumaLower = 16;
    parameters->blueLower = 16;
    parameters->redLower = 16;
    parameters->lumaUpper = 240;
    parameters->blueUpper = 240;
    parameters->redUpper = 240;
    // Must stay within 0 to `lumaLower`, here 16.
    parameters->darkSetPoint = 8;
    parameters->lightSetPoint = 247;
    parameters->redWeight10 = 0;
    parameters->blueWeight10 = 0;
    parameters->numberOfColors = 256;
    parameters->errorDiffusion = 0;
    parameters->diffusionStrength = 0;
    // Clears 0x0229, then sets 0x01D6: 0x0629 becomes 0x0400, then 0x05D6, page bit intact.
    parameters->flags = uint16_t((parameters->flags & defaultFlagsKept) | defaultFlagsSet);
}
