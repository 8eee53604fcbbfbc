// The values of the parameter block that a person sets: each is a scroll bar
// and an edit box of the options dialog and a numeric option of zelvocolor.
// One row per value holds what the dialog, the tool and the documentation
// share (the field, its range, decimals, default and controls), so that they
// cannot drift apart; the tests hold the README and the manual page to it, and
// its defaults to applyDefaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parameters/FilterParameters.h"

// A set point's range has one end that moves with a luma value: the dark set
// point lies within 0 to `lumaLower`, the light one within `lumaUpper` to 255.
enum class MovingEnd : uint8_t { none, maximumIsLumaLower, minimumIsLumaUpper };

struct BlockField {
    const char* name;      // the FilterParameters member, "inputGamma100"
    size_t offset;         // its byte offset in the block
    int minimum, maximum;  // the range in the field's units; for a set point its widest
    int decimals;          // the field holds value × 10^decimals (0, 1 tenths, 2 hundredths)
    int defaultValue;      // as applyDefaults writes it, in the field's units
    int scrollBar;         // control ids (resources/ResourceIds.h), the same on both pages
    int editBox;
    bool advancedOnly;     // on the Advanced page only; otherwise on both pages
    MovingEnd movingEnd;
};

// The rows, in the order of the tool's options (and its manual page); a set
// point comes after its luma value.
enum BlockFieldIndex : int {
    colorsField,
    inputGammaField,
    displayGammaField,
    emphasisField,
    lumaLowerField,
    lumaUpperField,
    blueLowerField,
    blueUpperField,
    redLowerField,
    redUpperField,
    darkSetPointField,
    lightSetPointField,
    redWeightField,
    blueWeightField,
    blockFieldCount
};

extern const BlockField blockFields[blockFieldCount];

// The row of the field at that block offset, or null.
const BlockField* blockFieldAt(size_t offset);

// The field's range once the luma values are `lumaLower` and `lumaUpper`
// (levels): the row's own range, or a set point's range with its moving end.
void fieldRange(const BlockField& field, int lumaLower, int lumaUpper, int* minimum, int* maximum);

// The field's value in a block (the host's byte order), and a new one.
int16_t fieldValue(const FilterParameters& parameters, const BlockField& field);
void setFieldValue(FilterParameters* parameters, const BlockField& field, int16_t value);
