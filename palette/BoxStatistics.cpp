// Statistics of the boxes; the walking form and the formulas both forms share.
#include "palette/BoxStatistics.h"

namespace {

// Calls visit(L, a, b, count) for every cell of the range.
template <typename Visit>
void forEachCell(ColorHistogram histogram, const CellRange& range, Visit visit) {
    for (int L = range.axis[0].low; L < range.axis[0].high; ++L)
        for (int a = range.axis[1].low; a < range.axis[1].high; ++a) {
            // The b cells of one L and a lie side by side, so the row is looked up once.
            const int32_t* row = histogram[L][a];
            for (int b = range.axis[2].low; b < range.axis[2].high; ++b) visit(L, a, b, row[b]);
        }
}

}  // namespace

// Slices are numbered from the low bound: with low 4, slices[0] holds the count of cell 4.
void CellStatistics::sliceCounts(int axis, const CellRange& range, int64_t* slices) const {
    for (int i = range.axis[axis].low; i < range.axis[axis].high; ++i)
        slices[i - range.axis[axis].low] = sliceCount(axis, i, range);
}

// Fills one entry per cut, with the lower part ending before cell i and the upper part starting at
// it. Bounds 4 and 8 give parts[0] for cut 5 and parts[1] for cut 6; splitPosition reads the
// entries by the same formula, so both loops must change together.
void CellStatistics::candidateSums(int axis, const CellRange& range, PartSums* parts) const {
    const int lo = range.axis[axis].low, hi = range.axis[axis].high;
    for (int i = lo + 1; i < hi - 1; ++i) {
        CellRange lower = range, upper = range;
        lower.axis[axis].high = uint8_t(i);
        upper.axis[axis].low = uint8_t(i);
        PartSums& part = parts[i - (lo + 1)];
        part.lowerCount = rangeCount(*this, lower);
        part.upperCount = rangeCount(*this, upper);
        part.lowerSum = part.lowerCount != 0 ? indexSum(axis, lower) : 0;
        part.upperSum = part.upperCount != 0 ? indexSum(axis, upper) : 0;
    }
}

int64_t HistogramWalk::count(const CellRange& range) const {
    int64_t total = 0;
    forEachCell(histogram_, range, [&](int, int, int, int32_t c) { total += c; });
    return total;
}

// Weighs each cell's index by its pixels: 3 pixels at index 4 and 1 at index 8 give 20, which
// meanOfSum turns into 5.
int64_t HistogramWalk::indexSum(int axis, const CellRange& range) const {
    int64_t total = 0;
    forEachCell(histogram_, range, [&](int L, int a, int b, int32_t c) {
        int index = axis == 0 ? L : axis == 1 ? a : b;
        // Widened before multiplying, so that the product cannot overflow 32 bits.
        total += int64_t(index) * c;
    });
    return total;
}

int64_t HistogramWalk::sliceCount(int axis, int index, const CellRange& range) const {
    CellRange slice = range;
    // The index must stay below 255, or the upper bound wraps to 0 and the slice counts as empty.
    slice.axis[axis] = {uint8_t(index), uint8_t(index + 1)};
    return count(slice);
}

bool rangeIsEmpty(const CellRange& range) {
    for (const AxisBounds& bounds : range.axis)
        if (bounds.high <= bounds.low) return true;
    return false;
}

// The total must fit in 32 bits, as it is narrowed on return.
int32_t rangeCount(const CellStatistics& stats, const CellRange& range) {
    if (rangeIsEmpty(range)) return 0;
    return int32_t(stats.count(range));
}

double meanOfSum(int64_t sum, int64_t count) { return count != 0 ? double(sum) / double(count) : 0.0; }

// Trusts the caller's count instead of counting again, so it must belong to this very range.
double rangeMeanExact(const CellStatistics& stats, int axis, const CellRange& range, int64_t count) {
    if (count == 0 || rangeIsEmpty(range)) return 0.0;
    return meanOfSum(stats.indexSum(axis, range), count);
}

float rangeMean(const CellStatistics& stats, int axis, const CellRange& range, int64_t count) {
    return float(rangeMeanExact(stats, axis, range, count));
}

// Measures spread around the float mean already stored in the box, not the exact one. With 3
// pixels at index 4, 1 at index 8 and mean 5, the result is (3 * 1 + 1 * 9) / 4 = 3.
float rangeVariance(const CellStatistics& stats, int axis, const CellRange& range, float storedMean,
                    int64_t count) {
    if (count == 0 || rangeIsEmpty(range)) return 0.0f;
    const int low = range.axis[axis].low, high = range.axis[axis].high;
    // Sized by cellsL for whichever axis is asked, so no range may be wider than that.
    int64_t slices[cellsL];
    stats.sliceCounts(axis, range, slices);
    // Slice by slice from the low bound: the order of summation is part of the result.
    const double mean = storedMean;
    double sum = 0.0;
    for (int i = low; i < high; ++i)
        sum += double(slices[i - low]) * ((i - mean) * (i - mean));
    return float(sum / double(count));
}

// Ties go to the earlier axis: 2, 5, 5 gives 1.
int largestAxis(double x0, double x1, double x2) {
    int axis = 0;
    double largest = x0;
    if (x1 > largest) {
        axis = 1;
        largest = x1;
    }
    if (x2 > largest) axis = 2;
    return axis;
}

// Range and count must be set beforehand. The order matters: variances need the stored means, the
// axis needs the variances, and the priority needs the axis. The divisor must not be zero.
void refreshBox(const CellStatistics& stats, ColorBox* box, double divisor) {
    for (int axis = 0; axis < 3; ++axis) box->mean[axis] = rangeMean(stats, axis, box->range, box->count);
    for (int axis = 0; axis < 3; ++axis)
        box->variance[axis] =
            rangeVariance(stats, axis, box->range, box->mean[axis], box->count);
    box->axis = largestAxis(box->variance[0], box->variance[1], box->variance[2]);
    box->priority = float(double(box->count) * double(box->variance[box->axis]) / divisor);
}
