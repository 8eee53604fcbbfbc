// Levels are 0 to 255; gammas and emphasis are hundredths, weightings
// tenths. The luma and colour-difference thresholds keep to their ends of the
// level range (lower ones below 64 or 32, upper ones above 192 or 224), and
// a set point lies between its end of the level range and its luma value.
#include "parameters/BlockFields.h"

#include <cstring>

#include "resources/ResourceIds.h"

namespace {

constexpr MovingEnd fixed = MovingEnd::none;

}  // namespace

// Ranges are in stored units: 75 to 300 is a gamma of 0.75 to 3.00, and −10 to 30 a weighting of
// −1.0 to 3.0. Each offset must name a 16-bit member, because fieldValue and setFieldValue copy
// exactly that size. More rows than blockFieldCount do not compile, while fewer would leave filler
// rows at the end, so change the constant together with the table.
const BlockField blockFields[blockFieldCount] = {
    {"numberOfColors", offsetof(FilterParameters, numberOfColors), 2, 256, 0, 256,
     IDC_COLORS_BAR, IDC_COLORS_EDIT, false, fixed},
    {"inputGamma100", offsetof(FilterParameters, inputGamma100), 75, 300, 2, 100,
     IDC_INPUT_GAMMA_BAR, IDC_INPUT_GAMMA_EDIT, false, fixed},
    {"displayGamma100", offsetof(FilterParameters, displayGamma100), 75, 300, 2, 100,
     IDC_DISPLAY_GAMMA_BAR, IDC_DISPLAY_GAMMA_EDIT, true, fixed},
    // Dark (negative) to light (positive).
    {"emphasis100", offsetof(FilterParameters, emphasis100), -100, 100, 2, 0,
     IDC_EMPHASIS_BAR, IDC_EMPHASIS_EDIT, true, fixed},
    {"lumaLower", offsetof(FilterParameters, lumaLower), 0, 64, 0, 16,
     IDC_LUMA_LOWER_BAR, IDC_LUMA_LOWER_EDIT, true, fixed},
    {"lumaUpper", offsetof(FilterParameters, lumaUpper), 192, 255, 0, 240,
     IDC_LUMA_UPPER_BAR, IDC_LUMA_UPPER_EDIT, true, fixed},
    {"blueLower", offsetof(FilterParameters, blueLower), 0, 32, 0, 16,
     IDC_BLUE_LOWER_BAR, IDC_BLUE_LOWER_EDIT, true, fixed},
    {"blueUpper", offsetof(FilterParameters, blueUpper), 224, 255, 0, 240,
     IDC_BLUE_UPPER_BAR, IDC_BLUE_UPPER_EDIT, true, fixed},
    {"redLower", offsetof(FilterParameters, redLower), 0, 32, 0, 16,
     IDC_RED_LOWER_BAR, IDC_RED_LOWER_EDIT, true, fixed},
    {"redUpper", offsetof(FilterParameters, redUpper), 224, 255, 0, 240,
     IDC_RED_UPPER_BAR, IDC_RED_UPPER_EDIT, true, fixed},
    {"darkSetPoint", offsetof(FilterParameters, darkSetPoint), 0, 64, 0, 8,
     IDC_DARK_SET_POINT_BAR, IDC_DARK_SET_POINT_EDIT, true, MovingEnd::maximumIsLumaLower},
    {"lightSetPoint", offsetof(FilterParameters, lightSetPoint), 192, 255, 0, 247,
     IDC_LIGHT_SET_POINT_BAR, IDC_LIGHT_SET_POINT_EDIT, true, MovingEnd::minimumIsLumaUpper},
    {"redWeight10", offsetof(FilterParameters, redWeight10), -10, 30, 1, 0,
     IDC_RED_WEIGHT_BAR, IDC_RED_WEIGHT_EDIT, true, fixed},
    {"blueWeight10", offsetof(FilterParameters, blueWeight10), 0, 40, 1, 0,
     IDC_BLUE_WEIGHT_BAR, IDC_BLUE_WEIGHT_EDIT, true, fixed},
};

// Matches only the exact starting offset of a member listed in the table; any other offset gives
// null, which callers must expect. The pointer refers to the static table and is never to be
// released.
const BlockField* blockFieldAt(size_t offset) {
    for (const BlockField& field : blockFields)
        if (field.offset == offset) return &field;
    return nullptr;
}

// At most one end moves, and the table's figure for that end is then ignored. With lumaLower 16
// and lumaUpper 240, darkSetPoint runs 0 to 16 and lightSetPoint 240 to 255; rows marked fixed
// keep both table values. Pass the current luma values, since the result holds only for them.
void fieldRange(const BlockField& field, int lumaLower, int lumaUpper, int* minimum, int* maximum) {
    *minimum = field.movingEnd == MovingEnd::minimumIsLumaUpper ? lumaUpper : field.minimum;
    *maximum = field.movingEnd == MovingEnd::maximumIsLumaLower ? lumaLower : field.maximum;
}

// Copies bytes at the offset instead of reading through a cast int16_t pointer, which keeps clear
// of alignment and aliasing rules.
int16_t fieldValue(const FilterParameters& parameters, const BlockField& field) {
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&parameters) + field.offset,
                sizeof(value));
    return value;
}

// Stores the value as given; the limits from fieldRange are not applied here. Writing lumaLower or
// lumaUpper changes the range of the matching set point but leaves its stored value alone, so a
// caller that needs it in range must check it again afterwards.
void setFieldValue(FilterParameters* parameters, const BlockField& field, int16_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(parameters) + field.offset, &value, sizeof(value));
}
