// Length-prefixed text of up to 255 characters (one length byte, then the
// characters, zero-terminated while shorter than 255), used to build the
// host-version warning with a formatted number.
#pragma once

#include <cstdint>

struct ShortText {
    uint8_t bytes[256];  // bytes[0] is the length
};

void clearText(ShortText* text);
int textLength(const ShortText* text);
const char* textCharacters(const ShortText* text);

// Appends `count` characters of `source` from index `start`; stops at 255.
void appendText(ShortText* destination, const char* source, int start, int count);
// The value in decimal, replacing the text.
void formatInteger(int32_t value, ShortText* destination);
// A non-negative value with up to `places` (≥ 1) decimals, rounded half up and
// without trailing zeros beyond the first decimal.
void formatFixed(double value, ShortText* destination, int places);
// Replaces ^0, ^1 and ^2 by the parameters (none removes the placeholder).
void substituteParams(ShortText* text, const ShortText* p0, const ShortText* p1,
                      const ShortText* p2);
