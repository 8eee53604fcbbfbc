/*
 * Builds numbers and messages as a length byte followed by up to 255 characters. Characters are
 * added through appendText, which cuts off what does not fit, so the formatters and
 * substituteParams need no length checks of their own.
 */
#include "plugin/ShortText.h"

#include <cmath>
#include <cstring>

namespace {
constexpr int maximumLength = 255;
}

void clearText(ShortText* text) { std::memset(text->bytes, 0, sizeof(text->bytes)); }

int textLength(const ShortText* text) { return text->bytes[0]; }

const char* textCharacters(const ShortText* text) {
    return reinterpret_cast<const char*>(text->bytes + 1);
}

void appendText(ShortText* destination, const char* source, int start, int count) {
    int length = destination->bytes[0];
    for (int i = 0; i < count && length < maximumLength; ++i)
        destination->bytes[1 + length++] = uint8_t(source[start + i]);
    destination->bytes[0] = uint8_t(length);
    // The closing zero is not counted in the length; a full text of 255 characters has none, so
    // only the length byte marks its end.
    if (length < maximumLength) destination->bytes[1 + length] = 0;
}

void formatInteger(int32_t value, ShortText* destination) {
    clearText(destination);
    char digits[12];
    int count = 0;
    // Work on the negative side so that the most negative value needs no special case.
    int64_t rest = value;
    bool negative = rest < 0;
    if (!negative) rest = -rest;
    do {
        // rest is zero or negative here, and so is its remainder: −472 leaves −2, and subtracting
        // that gives '2'. Digits come out last first, hence the backward copy below.
        digits[count++] = char('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) appendText(destination, "-", 0, 1);
    while (count > 0) appendText(destination, digits, --count, 1);
}

void formatFixed(double value, ShortText* destination, int places) {
    clearText(destination);
    double scale = std::pow(10.0, places);
    double scaled = value * scale;
    double firstDropped = (scaled - std::trunc(scaled)) * 10.0;
    // Rounds half up ahead of the truncating digit loop: 2.346 to 2 places has 6 as first dropped
    // digit, becomes 2.351 and is written 2.35.
    if (firstDropped >= 5.0) value += 5.0 / std::pow(10.0, places + 1);
    if (places > 1) {
        double shorter = value * std::pow(10.0, places - 1);
        // Drops a zero in the last place: 2.504 to 2 places is written 2.5.
        if ((shorter - std::trunc(shorter)) * 10.0 < 1.0) --places;
    }
    double whole = std::trunc(value);
    formatInteger(int32_t(whole), destination);
    appendText(destination, ".", 0, 1);
    double fraction = value - whole;
    int written = 0;
    // The body runs at least once, so 3 is written 3.0.
    do {
        fraction *= 10.0;
        double digit = std::trunc(fraction);
        char character = char('0' + int(digit));
        appendText(destination, &character, 0, 1);
        fraction -= digit;
        ++written;
    } while (fraction > 0.0 && written < places);
}

// Replaces ^0, ^1 and ^2 by the parameters; a null one leaves nothing in its place. Inserted text
// is not scanned again, and since the result is built apart, text may itself be a parameter.
void substituteParams(ShortText* text, const ShortText* p0, const ShortText* p1,
                      const ShortText* p2) {
    const ShortText* parameters[3] = {p0, p1, p2};
    ShortText result;
    clearText(&result);
    const char* source = textCharacters(text);
    int length = textLength(text);
    bool armed = false;
    for (int i = 0; i < length; ++i) {
        char c = source[i];
        if (armed && c >= '0' && c <= '2') {
            const ShortText* parameter = parameters[c - '0'];
            if (parameter != nullptr)
                appendText(&result, textCharacters(parameter), 0, textLength(parameter));
            armed = false;
            continue;
        }
        // The caret held back did not begin a placeholder, so it is written now: ^^1 gives one
        // caret, then parameter 1.
        if (armed) appendText(&result, "^", 0, 1);
        armed = c == '^';
        if (!armed) appendText(&result, &c, 0, 1);
    }
    if (armed) appendText(&result, "^", 0, 1);
    *text = result;
}
