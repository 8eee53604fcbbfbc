// Reading is done by hand up to the number's end and then by from_chars, so
// the result depends neither on the process's locale (a host may have set a
// decimal comma) nor on a C library's idea of hex or "inf".
#include "ui/TypedValues.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int32_t saturated(double value) {
    if (!(value > -typedValueLimit)) return -typedValueLimit;  // NaN cannot occur here
    if (value > typedValueLimit) return typedValueLimit;
    return int32_t(value);
}

// The decimal number in [begin, end) as the nearest float; false when it is
// too large for a float or too small. Emscripten's C++ library has no
// from_chars for floats; its C library's strtof rounds as exactly, and a
// browser has no locale but "C" (the characters are the number's alone).
bool readFloat(const char* begin, const char* end, float* v) {
#ifdef __EMSCRIPTEN__
    const std::string number(begin, end);
    errno = 0;
    *v = std::strtof(number.c_str(), nullptr);
    return errno != ERANGE;
#else
    return std::from_chars(begin, end, *v, std::chars_format::general).ec == std::errc();
#endif
}

}  // namespace

int32_t convertTypedText(const char* text, int decimals, bool* isNumber) {
    if (isNumber != nullptr) *isNumber = false;
    if (text == nullptr) return 0;
    const char* at = text;
    while (isBlank(*at)) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    const char* digits = at;
    if (decimals <= 0) {
        if (!isDigit(*at)) return 0;
        int64_t value = 0;
        for (; isDigit(*at); ++at)
            if (value <= typedValueLimit) value = value * 10 + (*at - '0');
        if (isNumber != nullptr) *isNumber = true;
        const int32_t magnitude = value > typedValueLimit ? typedValueLimit : int32_t(value);
        return negative ? -magnitude : magnitude;
    }
    // The decimal number's extent: digits, point, digits, exponent. The
    // position of the first significant digit and the exponent tell an
    // overflow from an underflow when the value does not fit a float.
    bool anyDigit = false;
    long leading = 0;  // decimal position of the first nonzero digit
    bool significant = false;
    for (; isDigit(*at); ++at) {
        anyDigit = true;
        if (*at != '0') significant = true;
        if (significant) ++leading;
    }
    if (*at == '.')
        for (++at; isDigit(*at); ++at) {
            anyDigit = true;
            if (!significant && *at == '0') --leading;
            if (*at != '0') significant = true;
        }
    if (!anyDigit) return 0;
    long exponentValue = 0;
    if (*at == 'e' || *at == 'E') {
        const char* exponent = at + 1;
        bool negativeExponent = false;
        if (*exponent == '+' || *exponent == '-') negativeExponent = *exponent++ == '-';
        if (isDigit(*exponent)) {
            for (at = exponent; isDigit(*at); ++at)
                if (exponentValue < 100000) exponentValue = exponentValue * 10 + (*at - '0');
            if (negativeExponent) exponentValue = -exponentValue;
        }
    }
    float v = 0.0f;
    const bool fits = readFloat(digits, at, &v);
    if (isNumber != nullptr) *isNumber = true;
    double magnitude;
    if (!fits)  // too large for a float, or too small
        magnitude = significant && leading + exponentValue > 0 ? HUGE_VAL : 0.0;
    else {
        const double power = decimals == 1 ? 10.0 : 100.0;
        magnitude = std::trunc(double(v) * power + 5.0 / power);
    }
    return saturated(negative ? -magnitude : magnitude);
}

int16_t darkSetPointWithin(int16_t lumaLower, int16_t darkSetPoint) {
    if (darkSetPoint > lumaLower) return lumaLower;
    return darkSetPoint < 0 ? int16_t(0) : darkSetPoint;
}

int16_t lightSetPointWithin(int16_t lumaUpper, int16_t lightSetPoint) {
    if (lightSetPoint < lumaUpper) return lumaUpper;
    return lightSetPoint > 255 ? int16_t(255) : lightSetPoint;
}

void formatTypedValue(int32_t value, int decimals, char* text) {
    if (decimals <= 0) {
        std::snprintf(text, 16, "%ld", long(value));
        return;
    }
    // Hundredths, exactly: what "%1.2f" prints for value / 10^decimals.
    const int64_t hundredths = decimals == 1 ? int64_t(value) * 10 : int64_t(value);
    const int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
    std::snprintf(text, 16, "%s%lld.%02lld", hundredths < 0 ? "-" : "", (long long)(magnitude / 100),
                  (long long)(magnitude % 100));
}
