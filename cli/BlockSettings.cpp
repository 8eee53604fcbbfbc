// The numeric options are the rows of the block's field table
// (parameters/BlockFields.h), which gives their fields, ranges and decimals;
// here they get their names and help. `--dither` is the one option without a
// control: its range is the percent range of the diffusion strength.
#include "cli/BlockSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parameters/BlockFields.h"
#include "parameters/FilterParameters.h"
#include "ui/TypedValues.h"

namespace cli {

namespace {

// Joins one command-line option to its row in blockFields. Only the wording lives here;
// valueOptions() takes offset, range and decimals through `row`.
struct OptionWords {
    int row;                // of blockFields
    const char* name;       // "--input-gamma"
    const char* valueName;  // "G"
    const char* help;
};

// In the order of the help text.
const OptionWords optionWords[] = {
    {colorsField, "--colors", "N", "Number of palette colours"},
    {inputGammaField, "--input-gamma", "G", "Gamma of the input image"},
    {displayGammaField, "--display-gamma", "G", "Gamma of the display"},
    {emphasisField, "--emphasis", "E", "Emphasis, dark (negative) to light (positive)"},
    {lumaLowerField, "--luma-lower", "LEVEL", "Lower luma threshold"},
    {lumaUpperField, "--luma-upper", "LEVEL", "Upper luma threshold"},
    {blueLowerField, "--blue-lower", "LEVEL", "Lower blue-difference threshold"},
    {blueUpperField, "--blue-upper", "LEVEL", "Upper blue-difference threshold"},
    {redLowerField, "--red-lower", "LEVEL", "Lower red-difference threshold"},
    {redUpperField, "--red-upper", "LEVEL", "Upper red-difference threshold"},
    {darkSetPointField, "--dark-set-point", "LEVEL", "Dark set point (0 to the luma lower value)"},
    {lightSetPointField, "--light-set-point", "LEVEL",
     "Light set point (the luma upper value to 255)"},
    {redWeightField, "--red-weight", "W", "Red weighting"},
    {blueWeightField, "--blue-weight", "W", "Blue weighting"},
};
// Stops the build when blockFields gains or loses a row without a matching entry here. It compares
// counts alone, so keep each row listed once.
static_assert(sizeof(optionWords) / sizeof(optionWords[0]) == blockFieldCount,
              "an option for every value of the dialog");

}  // namespace

// Joins the low byte at `offset` with the high byte after it, then reinterprets the 16 bits as
// signed: 0x9C, 0xFF gives 0xFF9C, which is -100. Nothing checks the offset, so `offset` + 1 must
// lie inside the block.
int16_t blockField(const ParameterBlock& block, size_t offset) {
    return int16_t(uint16_t(block[offset] | uint16_t(block[offset + 1]) << 8));
}

// Goes through uint16_t so that a negative value splits into its two's complement bytes: -100 is
// stored as 0x9C, 0xFF, which blockField() reads back as -100.
void setBlockField(ParameterBlock* block, size_t offset, int16_t value) {
    (*block)[offset] = uint8_t(uint16_t(value) & 0xFF);
    (*block)[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

// The cast back to unsigned keeps a set top bit from turning the flags into a negative number.
uint16_t blockFlags(const ParameterBlock& block) {
    return uint16_t(blockField(block, offsetof(FilterParameters, flags)));
}

// Replaces the whole flag word; to change one bit, start from blockFlags() and keep the others.
void setBlockFlags(ParameterBlock* block, uint16_t flags) {
    setBlockField(block, offsetof(FilterParameters, flags), int16_t(flags));
}

const std::vector<ValueOption>& valueOptions() {
    // Built once, on the first call, and not changed afterwards, so pointers handed out by
    // findValueOption() stay valid.
    static const std::vector<ValueOption> options = [] {
        std::vector<ValueOption> list;
        for (const OptionWords& words : optionWords) {
            const BlockField& field = blockFields[words.row];
            list.push_back({words.name, field.name, words.valueName, words.help, field.offset,
                            field.minimum, field.maximum, field.decimals,
                            field.movingEnd != MovingEnd::none});
        }
        // Added by hand after the table's rows because it has no row in blockFields; rangeOf()
        // therefore falls back to the limits given here.
        list.push_back({"--dither", "diffusionStrength", "PERCENT",
                        "Switch error diffusion on with this strength in percent",
                        offsetof(FilterParameters, diffusionStrength), -100, 100, 0, false});
        return list;
    }();
    return options;
}

// Matches the whole name, dashes included and case-sensitive; nullptr means that no numeric option
// has it.
const ValueOption* findValueOption(const char* name) {
    for (const ValueOption& option : valueOptions())
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// Scans sign, digits, point and digits, then judges by where the scan stopped. "-.5" and "5." are
// decimal, "2e2" stops at the 'e' and is exponent, "0x10" stops at the 'x' and is other.
ValueForm valueForm(const std::string& text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    // Tested before the end of the text, so that "", "+" and "." are not taken for numbers.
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
    // Undoes the scaling for display: 75 with 2 decimals becomes 75 / 100 and prints as "0.75",
    // trailing zeros kept.
    std::snprintf(text, sizeof(text), "%.*f", decimals, value / std::pow(10.0, decimals));
    return text;
}

std::string describeRange(int minimum, int maximum, int decimals) {
    return describeValue(minimum, decimals) + " to " + describeValue(maximum, decimals);
}

// The luma thresholds are read from `block` at the time of the call, so set them there before
// asking for a set point's range, and ask again after changing them.
void rangeOf(const ValueOption& option, const ParameterBlock& block, int* minimum, int* maximum) {
    const BlockField* field = blockFieldAt(option.offset);
    if (field == nullptr) {
        *minimum = option.minimum;
        *maximum = option.maximum;
        return;
    }
    fieldRange(*field, blockField(block, offsetof(FilterParameters, lumaLower)),
               blockField(block, offsetof(FilterParameters, lumaUpper)), minimum, maximum);
}

}  // namespace cli
