// The parameter block as the command line edits it: the options that carry a
// value of the options dialog, their fields, ranges and decimals (Parts 1.2
// and 5.1), the conversion of a typed value as the dialog converts text, and
// the range checks. Fields are read and written little-endian by offset, so
// the block is byte for byte the one the host stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

constexpr size_t parameterBlockSize = 38;
using ParameterBlock = std::array<uint8_t, parameterBlockSize>;

int16_t blockField(const ParameterBlock& block, size_t offset);
void setBlockField(ParameterBlock* block, size_t offset, int16_t value);
uint16_t blockFlags(const ParameterBlock& block);
void setBlockFlags(ParameterBlock* block, uint16_t flags);

// A numeric option: the field it sets (value × 10^decimals) and its range in
// the field's scaled units. The set points' ranges depend on the luma values
// and are marked by `dependsOnLuma`.
struct ValueOption {
    const char* name;       // "--input-gamma"
    const char* fieldName;  // "inputGamma100"
    const char* valueName;  // "G"
    const char* help;
    size_t offset;
    int minimum;
    int maximum;
    int decimals;
    bool dependsOnLuma;
};

// Every numeric option of the tool, in the order of the help text.
const std::vector<ValueOption>& valueOptions();
const ValueOption* findValueOption(const char* name);

// Converts a typed value as the options dialog's `readControlValue` converts the edit
// box's text, except that the whole argument must be a decimal number
// (digits, one optional point, optional exponent; no blanks, no hex, no
// inf/nan) and is not cut to 7 characters:
// - decimals 0: the integer at the start of the text (the digits before any
//   point or exponent), sign kept;
// - decimals d > 0: v read as a single-precision float, then
//   trunc(|v| × 10^d + 5 / 10^d), negated when v is negative.
// False when the text is not a number. The result is in the field's scaled
// units and is not range-checked (it may lie far outside 16 bits).
bool convertTypedValue(const std::string& text, int decimals, double* scaled);

// "0.75 to 3.00": a scaled range in the option's own units.
std::string describeRange(int minimum, int maximum, int decimals);

// The range of an option for the block's current luma values.
void rangeOf(const ValueOption& option, const ParameterBlock& block, int* minimum, int* maximum);

}  // namespace cli
