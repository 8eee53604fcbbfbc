/*
 * Derives hue, saturation and value for each box from its three means, then sorts the boxes by one
 * of three key sequences. All comparators share one sign convention, in which a positive result
 * puts the first argument first. The keys matter to the HSV order alone; the other two compare the
 * means directly.
 */
#include "palette/PaletteOrdering.h"

#include "palette/BoxSort.h"

namespace {

constexpr float oneOver31 = 0.032258064f;  // 1/31 as a float

// +1 when x's key is smaller (x first), −1 when greater, 0 when equal.
int compareKey(float x, float y) {
    if (x < y) return 1;
    if (x > y) return -1;
    return 0;
}

// Later pairs count only when the earlier ones are equal; a result of either sign ends the
// comparison.
int compareKeys(float x0, float y0, float x1, float y1, float x2, float y2) {
    if (int order = compareKey(x0, y0)) return order;
    if (int order = compareKey(x1, y1)) return order;
    return compareKey(x2, y2);
}

}  // namespace

void computeKeys(int boxCount, ColorBox* boxes) {
    for (int k = 0; k < boxCount; ++k) {
        ColorBox& box = boxes[k];
        const double mL = box.mean[0], ma = box.mean[1], mb = box.mean[2];
        const int largest = largestAxis(mL, ma, mb);
        const double maximum = box.mean[largest];
        double minimum = mL;
        if (ma < minimum) minimum = ma;
        if (mb < minimum) minimum = mb;
        // One factor serves all three axes although L has more cells, so value can exceed 1: an L
        // mean of 62 gives about 2.
        box.value = float(maximum * double(oneOver31));
        // Leaves before the division by maximum. Hue −1 sorts these boxes ahead of all others.
        if (maximum == 0) {
            box.saturation = 0.0f;
            box.hue = -1.0f;
            continue;
        }
        const double spread = float(maximum - minimum);
        box.saturation = float(spread / maximum);
        if (spread == 0) {  // a grey: HSV gives it hue 0
            box.hue = 0.0f;
            continue;
        }
        // Means 10, 20, 5 have a largest and a spread of 15, so sector = 2 + (5 − 10) / 15 and the
        // hue is 100.
        double sector;  // hue in sixths of the circle
        if (largest == 0)
            sector = (ma - mb) / spread;
        else if (largest == 1)
            sector = 2.0 + (mb - mL) / spread;
        else
            sector = 4.0 + (mL - ma) / spread;
        double hue = 60.0 * sector;
        // Negative only when L is largest and a is below b: means 20, 5, 10 give −20, stored as
        // 340.
        if (hue < 0) hue += 360.0;
        box.hue = float(hue);
    }
}

// Greys share hue 0 with boxes that have equal a and b means below L; their saturation of 0 then
// puts the greys first.
int compareByHsv(const ColorBox& x, const ColorBox& y) {
    return compareKeys(x.hue, y.hue, x.saturation, y.saturation, x.value, y.value);
}

int compareByLab(const ColorBox& x, const ColorBox& y) {
    return compareKeys(x.mean[0], y.mean[0], x.mean[1], y.mean[1], x.mean[2], y.mean[2]);
}

int compareByAlb(const ColorBox& x, const ColorBox& y) {
    return compareKeys(x.mean[1], y.mean[1], x.mean[0], y.mean[0], x.mean[2], y.mean[2]);
}

// Any other sortOrder leaves the boxes as they are.
void orderBoxes(int boxCount, ColorBox* boxes, int sortOrder) {
    static const BoxComparator comparators[3] = {compareByHsv, compareByLab, compareByAlb};
    if (sortOrder >= 0 && sortOrder < 3) sortBoxes(boxCount, boxes, comparators[sortOrder]);
}
