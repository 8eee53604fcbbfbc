// The parameter block as the command line edits it: the options that carry a
// value of the options dialog (fields, ranges and decimals from
// parameters/BlockFields.h), the form an option's value must have, and the
// range checks (the conversion itself is the dialog's, ui/TypedValues.h).
// Fields are read and written little-endian by offset, so the block is byte
// for byte the one the host stores.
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
// the field's scaled units, as the block's field table gives them. The set
// points' ranges depend on the luma values and are marked by `dependsOnLuma`
// (rangeOf gives them; `minimum` and `maximum` are then their widest).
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

// The form a value must have on the command line: an optional sign, digits,
// an optional point and digits (at least one digit). No blanks, no hex, no
// inf/nan and no exponent: where the dialog would read only a prefix of such
// text ("2e2" as 2), the tool refuses it instead of guessing.
enum class ValueForm { decimal, exponent, other };
ValueForm valueForm(const std::string& text);

// The value of `text` (of decimal form) in the field's scaled units, converted
// exactly as the options dialog converts typed text; not range-checked.
int32_t scaledValue(const std::string& text, int decimals);

// "0.75": a scaled value in the option's own units.
std::string describeValue(int value, int decimals);

// "0.75 to 3.00": a scaled range in the option's own units.
std::string describeRange(int minimum, int maximum, int decimals);

// The range of an option for the block's current luma values.
void rangeOf(const ValueOption& option, const ParameterBlock& block, int* minimum, int* maximum);

}  // namespace cli
