// Sizes of host rectangles: any 16-bit corners, including the widest a host
// can describe, whose pixel count needs 33 bits signed.
#include <gtest/gtest.h>

#include "plugin/RowLoop.h"

namespace {

struct RectangleCase {
    Rect16 rect;  // top, left, bottom, right
    int32_t rows, columns;
    int64_t pixels;
};

TEST(RectangleTest, RowsColumnsAndPixelsOfAnyHostRectangle) {
    const RectangleCase cases[] = {
        {{0, 0, 30, 40}, 30, 40, 1200},
        {{-32768, -32768, 32767, 32767}, 65535, 65535, 4294836225},  // (2^16 - 1)^2
        {{0, 0, 32767, 32767}, 32767, 32767, 1073676289},
        {{-32768, 0, 32767, 1}, 65535, 1, 65535},
        {{5, 5, 5, 10}, 0, 0, 0},       // no rows
        {{10, 10, 0, 20}, 0, 0, 0},     // inverted
        {{32767, -32768, -32768, 32767}, 0, 0, 0},
    };
    for (const RectangleCase& c : cases) {
        EXPECT_EQ(rectangleRows(c.rect), c.rows) << c.rect.top << "," << c.rect.left;
        EXPECT_EQ(rectangleColumns(c.rect), c.columns) << c.rect.top << "," << c.rect.left;
        EXPECT_EQ(rectanglePixels(c.rect), c.pixels) << c.rect.top << "," << c.rect.left;
    }
}

}  // namespace
