// Typed values: how the text of an options edit box becomes a field of the
// parameter block, and how a set point follows its luma value. The dialog and
// the command-line tool both call these, so they cannot disagree. Nothing
// here touches a window; the tool links this file alone.
#pragma once

#include <cstdint>

// Largest magnitude a conversion returns: far outside every field's range,
// yet safely inside int (a conversion never overflows).
constexpr int32_t typedValueLimit = 1000000000;

// Converts text as the options dialog reads its edit boxes, giving the value
// in the field's scaled units (value × 10^decimals), saturated to
// ±typedValueLimit and not range-checked:
// - decimals 0: leading blanks, an optional sign and the digits up to the
//   first character that is not a digit ("16.9" gives 16, "2e2" gives 2);
// - decimals d > 0 (1 or 2): leading blanks and a decimal number (sign,
//   digits, optional point and digits, optional exponent), read as a
//   single-precision float v; the result is trunc(|v| × 10^d + 5 / 10^d),
//   negated when v is negative (so one decimal rounds half up, while a
//   third decimal of two is dropped).
// Text that does not start with a number gives 0; `isNumber`, when given,
// tells which. The dialog cuts its text to 7 characters first.
int32_t convertTypedText(const char* text, int decimals, bool* isNumber = nullptr);

// The dark set point once the luma lower value is `lumaLower` (0 to 64): the
// set point as it was when it lies within 0 to lumaLower, else the nearer end.
int16_t darkSetPointWithin(int16_t lumaLower, int16_t darkSetPoint);
// The light set point once the luma upper value is `lumaUpper` (192 to 255):
// kept within lumaUpper to 255.
int16_t lightSetPointWithin(int16_t lumaUpper, int16_t lightSetPoint);

// `value` (scaled units) as the dialog shows it: decimals 0 in plain digits,
// otherwise value / 10^decimals with exactly two decimals ("-0.50" for −5
// tenths). `text` holds at least 16 characters.
void formatTypedValue(int32_t value, int decimals, char* text);
