// The conversion of typed text shared by the options dialog and the
// command-line tool. Expected values are worked by hand from the single-
// precision value of the text (0.35f is 0.349999994..., so 0.35 with one
// decimal gives trunc(3.4999999 + 0.5) = 3).
#include <gtest/gtest.h>

#include <string>

#include "ui/TypedValues.h"

namespace {

TEST(TypedValuesTest, TextBecomesTheScaledValueAsTheDialogReadsIt) {
    struct Case {
        const char* text;
        int decimals;
        int32_t expected;
        bool isNumber;
    } cases[] = {
        {"300", 0, 300, true},
        {"  -12x", 0, -12, true},       // blanks and a sign, then up to the first non-digit
        {"+5", 0, 5, true},
        {"16.9", 0, 16, true},          // the integer part only
        {"2e2", 0, 2, true},            // an exponent is not a digit
        {"", 0, 0, false},
        {"abc", 0, 0, false},
        {"-", 0, 0, false},
        {"99999999999", 0, typedValueLimit, true},  // saturates instead of overflowing
        {"1.15", 2, 115, true},
        {"1.119", 2, 111, true},        // a third decimal is dropped
        {"0.745", 2, 74, true},
        {"3", 2, 300, true},
        {"-0.35", 2, -35, true},
        {"-0.5", 1, -5, true},
        {"0.25", 1, 3, true},           // half up at the first decimal
        {"0.35", 1, 3, true},           // 0.35f lies below 0.35
        {"1.5", 1, 15, true},
        {".5", 1, 5, true},
        {"5.", 1, 50, true},
        {"1e1", 2, 1000, true},
        {"1e400", 2, typedValueLimit, true},    // beyond a float: beyond every range
        {"-1e400", 2, -typedValueLimit, true},
        {"1e-400", 2, 0, true},
        {"0x10", 2, 0, true},           // no hex: the number is the 0
        {"inf", 2, 0, false},
        {"nan", 1, 0, false},
        {".", 1, 0, false},
        {"", 2, 0, false},
    };
    for (const Case& c : cases) {
        bool isNumber = !c.isNumber;
        EXPECT_EQ(convertTypedText(c.text, c.decimals, &isNumber), c.expected)
            << '"' << c.text << "\" d=" << c.decimals;
        EXPECT_EQ(isNumber, c.isNumber) << '"' << c.text << '"';
    }
}

TEST(TypedValuesTest, ValuesAreShownWithTwoDecimalsWhateverTheirScale) {
    struct Case {
        int32_t value;
        int decimals;
        const char* shown;
    } cases[] = {
        {256, 0, "256"},  {-7, 0, "-7"},     {115, 2, "1.15"}, {-35, 2, "-0.35"},
        {0, 2, "0.00"},   {-100, 2, "-1.00"}, {-5, 1, "-0.50"}, {3, 1, "0.30"},
        {15, 1, "1.50"},  {40, 1, "4.00"},   {75, 2, "0.75"},
    };
    for (const Case& c : cases) {
        char text[16];
        formatTypedValue(c.value, c.decimals, text);
        EXPECT_STREQ(text, c.shown) << c.value << " d=" << c.decimals;
    }
}

TEST(TypedValuesTest, SetPointsStayWithinTheirLumaValue) {
    struct Case {
        int16_t luma, setPoint, dark, light;
    } cases[] = {
        {16, 8, 8, 16},     // dark inside, light pushed up to the luma value
        {5, 8, 5, 8},       // dark pulled down to the luma value
        {0, 0, 0, 0},
        {240, 247, 240, 247},
        {250, 247, 247, 250},
        {200, 300, 200, 255},  // a light point beyond 255 comes back to 255
    };
    for (const Case& c : cases) {
        EXPECT_EQ(darkSetPointWithin(c.luma, c.setPoint), c.dark) << c.luma << " " << c.setPoint;
        EXPECT_EQ(lightSetPointWithin(c.luma, c.setPoint), c.light) << c.luma << " " << c.setPoint;
    }
    EXPECT_EQ(darkSetPointWithin(10, -3), 0);
}

}  // namespace
