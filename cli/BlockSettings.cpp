// The table of numeric options follows the options dialog's value controls and
// their ranges; `--dither` is the one option without a
// control, its range is the percent range of the diffusion strength.
#include "cli/BlockSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parameters/FilterParameters.h"
#include "ui/TypedValues.h"

namespace cli {

int16_t blockField(const ParameterBlock& block, size_t offset) {
    return int16_t(uint16_t(block[offset] | uint16_t(block[offset + 1]) << 8));
}

void setBlockField(ParameterBlock* block, size_t offset, int16_t value) {
    (*block)[offset] = uint8_t(uint16_t(value) & 0xFF);
    (*block)[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

uint16_t blockFlags(const ParameterBlock& block) {
    return uint16_t(blockField(block, offsetof(FilterParameters, flags)));
}

void setBlockFlags(ParameterBlock* block, uint16_t flags) {
    setBlockField(block, offsetof(FilterParameters, flags), int16_t(flags));
}

const std::vector<ValueOption>& valueOptions() {
    static const std::vector<ValueOption> options = {
        {"--colors", "numberOfColors", "N", "Number of palette colours",
         offsetof(FilterParameters, numberOfColors), 2, 256, 0, false},
        {"--input-gamma", "inputGamma100", "G", "Gamma of the input image",
         offsetof(FilterParameters, inputGamma100), 75, 300, 2, false},
        {"--display-gamma", "displayGamma100", "G", "Gamma of the display",
         offsetof(FilterParameters, displayGamma100), 75, 300, 2, false},
        {"--emphasis", "emphasis100", "E", "Emphasis, dark (negative) to light (positive)",
         offsetof(FilterParameters, emphasis100), -100, 100, 2, false},
        {"--luma-lower", "lumaLower", "LEVEL", "Lower luma threshold",
         offsetof(FilterParameters, lumaLower), 0, 64, 0, false},
        {"--luma-upper", "lumaUpper", "LEVEL", "Upper luma threshold",
         offsetof(FilterParameters, lumaUpper), 192, 255, 0, false},
        {"--blue-lower", "blueLower", "LEVEL", "Lower blue-difference threshold",
         offsetof(FilterParameters, blueLower), 0, 32, 0, false},
        {"--blue-upper", "blueUpper", "LEVEL", "Upper blue-difference threshold",
         offsetof(FilterParameters, blueUpper), 224, 255, 0, false},
        {"--red-lower", "redLower", "LEVEL", "Lower red-difference threshold",
         offsetof(FilterParameters, redLower), 0, 32, 0, false},
        {"--red-upper", "redUpper", "LEVEL", "Upper red-difference threshold",
         offsetof(FilterParameters, redUpper), 224, 255, 0, false},
        {"--dark-set-point", "darkSetPoint", "LEVEL", "Dark set point (0 to the luma lower value)",
         offsetof(FilterParameters, darkSetPoint), 0, 0, 0, true},
        {"--light-set-point", "lightSetPoint", "LEVEL",
         "Light set point (the luma upper value to 255)",
         offsetof(FilterParameters, lightSetPoint), 0, 255, 0, true},
        {"--red-weight", "redWeight10", "W", "Red weighting",
         offsetof(FilterParameters, redWeight10), -10, 30, 1, false},
        {"--blue-weight", "blueWeight10", "W", "Blue weighting",
         offsetof(FilterParameters, blueWeight10), 0, 40, 1, false},
        {"--dither", "diffusionStrength", "PERCENT",
         "Switch error diffusion on with this strength in percent",
         offsetof(FilterParameters, diffusionStrength), -100, 100, 0, false},
    };
    return options;
}

const ValueOption* findValueOption(const char* name) {
    for (const ValueOption& option : valueOptions())
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

ValueForm valueForm(const std::string& text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    if (digits == 0) return ValueForm::other;
    if (at == text.size()) return ValueForm::decimal;
    return text[at] == 'e' || text[at] == 'E' ? ValueForm::exponent : ValueForm::other;
}

int32_t scaledValue(const std::string& text, int decimals) {
    return convertTypedText(text.c_str(), decimals);
}

std::string describeValue(int value, int decimals) {
    if (decimals == 0) return std::to_string(value);
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value / std::pow(10.0, decimals));
    return text;
}

std::string describeRange(int minimum, int maximum, int decimals) {
    return describeValue(minimum, decimals) + " to " + describeValue(maximum, decimals);
}

void rangeOf(const ValueOption& option, const ParameterBlock& block, int* minimum, int* maximum) {
    *minimum = option.minimum;
    *maximum = option.maximum;
    if (!option.dependsOnLuma) return;
    if (option.offset == offsetof(FilterParameters, darkSetPoint)) {
        *minimum = 0;
        *maximum = blockField(block, offsetof(FilterParameters, lumaLower));
    } else {
        *minimum = blockField(block, offsetof(FilterParameters, lumaUpper));
        *maximum = 255;
    }
}

}  // namespace cli
