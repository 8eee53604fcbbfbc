// The 38-byte parameter block the host stores between invocations, byte for
// byte (little-endian, 16-bit fields signed). The host keeps it behind the
// filter record's `parameters` handle; we always reach it through the
// handle's first word, whoever made the handle. The ranges of the values a
// person sets, and their controls, are in parameters/BlockFields.h.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct FilterParameters {
    uint8_t dialogPending;   // nonzero: Start shows the options dialog first
    uint8_t reserved1;       // never read or written after creation
    int16_t reserved2;       // written 0 by the defaults
    int16_t inputGamma100;   // hundredths
    int16_t displayGamma100; // hundredths
    int16_t emphasis100;     // hundredths, dark (negative) to light (positive)
    int16_t lumaLower;       // level
    int16_t blueLower;       // level
    int16_t redLower;        // level
    int16_t lumaUpper;       // level
    int16_t blueUpper;       // level
    int16_t redUpper;        // level
    int16_t darkSetPoint;    // grey level
    int16_t lightSetPoint;   // grey level
    int16_t redWeight10;     // tenths
    int16_t blueWeight10;    // tenths
    int16_t numberOfColors;  // N, the most colours of the palette
    int16_t errorDiffusion;  // nonzero: the output pass diffuses the error
    int16_t diffusionStrength;  // percent of the error diffused, signed
    uint16_t flags;          // see the bit constants below
};
#pragma pack(pop)

static_assert(sizeof(FilterParameters) == 38, "parameter block size");
static_assert(offsetof(FilterParameters, reserved1) == 1, "parameter block layout");
static_assert(offsetof(FilterParameters, reserved2) == 2, "parameter block layout");
static_assert(offsetof(FilterParameters, inputGamma100) == 4, "parameter block layout");
static_assert(offsetof(FilterParameters, displayGamma100) == 6, "parameter block layout");
static_assert(offsetof(FilterParameters, emphasis100) == 8, "parameter block layout");
static_assert(offsetof(FilterParameters, lumaLower) == 10, "parameter block layout");
static_assert(offsetof(FilterParameters, blueLower) == 12, "parameter block layout");
static_assert(offsetof(FilterParameters, redLower) == 14, "parameter block layout");
static_assert(offsetof(FilterParameters, lumaUpper) == 16, "parameter block layout");
static_assert(offsetof(FilterParameters, blueUpper) == 18, "parameter block layout");
static_assert(offsetof(FilterParameters, redUpper) == 20, "parameter block layout");
static_assert(offsetof(FilterParameters, darkSetPoint) == 22, "parameter block layout");
static_assert(offsetof(FilterParameters, lightSetPoint) == 24, "parameter block layout");
static_assert(offsetof(FilterParameters, redWeight10) == 26, "parameter block layout");
static_assert(offsetof(FilterParameters, blueWeight10) == 28, "parameter block layout");
static_assert(offsetof(FilterParameters, numberOfColors) == 30, "parameter block layout");
static_assert(offsetof(FilterParameters, errorDiffusion) == 32, "parameter block layout");
static_assert(offsetof(FilterParameters, diffusionStrength) == 34, "parameter block layout");
static_assert(offsetof(FilterParameters, flags) == 36, "parameter block layout");

// `flags` bits.
constexpr uint16_t flagShadingMask = 0x0003;     // 0 High, 1 Medium, 2 Low
constexpr uint16_t flagSortOrderMask = 0x000C;   // palette sort order, shifted by 2
constexpr uint16_t flagCompensate = 0x0010;
constexpr uint16_t flagStandardCie = 0x0020;
constexpr uint16_t flagDarkLinear = 0x0040;
constexpr uint16_t flagRemindRgbMode = 0x0080;
constexpr uint16_t flagRemindFewColors = 0x0100;
constexpr uint16_t flagSkipAdjustmentRows = 0x0200;
constexpr uint16_t flagAdvancedPage = 0x0400;

// What the defaults keep and set in `flags`.
constexpr uint16_t defaultFlagsKept = 0xFDD6;
constexpr uint16_t defaultFlagsSet = 0x01D6;

// Writes the defaults from offset 2 on; `dialogPending`, the byte after it and
// the page bit and reserved bits of `flags` are kept.
void applyDefaults(FilterParameters* parameters);
