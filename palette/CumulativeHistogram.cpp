// The table is built in one sweep over L; queries read four corners per
// plane. The three slice profiles of the last box asked about are kept, since
// a box refresh asks for each axis twice (mean, then variance).
#include "palette/CumulativeHistogram.h"

#include <cstring>

#include "palette/PaletteServices.h"

namespace {

// Distance between neighbouring corners along L, a and b.
constexpr int strides[3] = {(cellsA + 1) * (cellsB + 1), cellsB + 1, 1};

}  // namespace

// Corners with a zero coordinate have no cells below them. The loops start at 1 and leave those
// corners at the zeros the allocation supplied, so queries touching a lower bound of 0 need no
// special case.
CumulativeHistogram::CumulativeHistogram(PaletteServices& services, ColorHistogram histogram)
    : services_(services), table_(nullptr) {
    static_assert(strides[0] == cornersA * cornersB && strides[1] == cornersB, "corner layout");
    table_ = static_cast<int64_t*>(services.allocateClearedArray(cornerCount, sizeof(int64_t)));
    if (table_ == nullptr) return;
    // Corner (L, a, b) = corner (L − 1, a, b) + the pixels of plane L − 1 below
    // (a, b), the latter kept as running sums of one plane.
    const int32_t* cells = cellsOf(histogram);
    // Row 0 and column 0 are never written and stay 0, so the first cell row adds nothing from
    // before it.
    int64_t planeSums[cornersA * cornersB] = {};
    for (int L = 1; L < cornersL; ++L) {
        int64_t* plane = table_ + L * strides[0];
        const int64_t* previous = plane - strides[0];
        for (int a = 1; a < cornersA; ++a) {
            const int32_t* cellRow = cells + flatCellIndex(L - 1, a - 1, 0);
            int64_t* sums = planeSums + a * cornersB;
            const int64_t* sumsBefore = sums - cornersB;
            int64_t running = 0;
            for (int b = 1; b < cornersB; ++b) {
                running += cellRow[b - 1];
                // sumsBefore already holds this plane's value, because rows are visited in
                // ascending a; sums[b] itself is overwritten for each plane. Only the corner plane
                // below carries the earlier planes forward.
                sums[b] = sumsBefore[b] + running;
                plane[a * strides[1] + b] = previous[a * strides[1] + b] + sums[b];
            }
        }
    }
}

CumulativeHistogram::~CumulativeHistogram() { services_.releaseBuffer(table_); }

// Inclusion and exclusion over the two other axes: the corner rectangle taken off twice is added
// back. For axis 0, a 4–8 and b 10–12 the offsets are base[276] − base[144] − base[274] +
// base[142]. The bounds must not be inverted, hence the rangeIsEmpty checks in the callers.
int64_t CumulativeHistogram::below(int axis, int plane, const CellRange& range) const {
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;  // the two other axes
    const int64_t* base = table_ + plane * strides[axis];
    const int u0 = range.axis[u].low * strides[u], u1 = range.axis[u].high * strides[u];
    const int v0 = range.axis[v].low * strides[v], v1 = range.axis[v].high * strides[v];
    return base[u1 + v1] - base[u0 + v1] - base[u1 + v0] + base[u0 + v0];
}

int64_t CumulativeHistogram::count(const CellRange& range) const {
    if (rangeIsEmpty(range)) return 0;
    return below(0, range.axis[0].high, range) - below(0, range.axis[0].low, range);
}

// Keeps one range per axis, so the returned pointer holds its values only until the next call for
// the same axis with another range. The const queries write this state, so one object must not be
// queried from two threads at once.
const int64_t* CumulativeHistogram::profile(int axis, const CellRange& range) const {
    Profile& kept = profiles_[axis];
    // CellRange is six single bytes without padding, so comparing bytes is the same as comparing
    // bounds.
    if (kept.kept && std::memcmp(&kept.range, &range, sizeof(range)) == 0) return kept.slices;
    kept.kept = true;
    kept.range = range;
    const int low = range.axis[axis].low, high = range.axis[axis].high;
    // The range may be empty on another axis and still have slices along this one; they must read
    // as 0.
    if (rangeIsEmpty(range)) {
        for (int i = low; i < high; ++i) kept.slices[i - low] = 0;
        return kept.slices;
    }
    // Neighbouring slices share a plane, so n slices take n + 1 calls of below.
    int64_t previous = below(axis, low, range);
    for (int i = low; i < high; ++i) {
        const int64_t next = below(axis, i + 1, range);
        kept.slices[i - low] = next - previous;
        previous = next;
    }
    return kept.slices;
}

// Weights each slice by its absolute index, not its position in the range: low = 3 with slices 2,
// 0, 5 gives 6 + 0 + 25 = 31.
int64_t CumulativeHistogram::indexSum(int axis, const CellRange& range) const {
    if (rangeIsEmpty(range)) return 0;
    const int64_t* slices = profile(axis, range);
    int64_t sum = 0;
    for (int i = range.axis[axis].low; i < range.axis[axis].high; ++i)
        sum += int64_t(i) * slices[i - range.axis[axis].low];
    return sum;
}

// Takes the difference of two planes directly and leaves the kept profile alone, so single-slice
// queries do not displace it.
int64_t CumulativeHistogram::sliceCount(int axis, int index, const CellRange& range) const {
    if (rangeIsEmpty(range)) return 0;
    return below(axis, index + 1, range) - below(axis, index, range);
}

void CumulativeHistogram::sliceCounts(int axis, const CellRange& range, int64_t* slices) const {
    const int64_t* kept = profile(axis, range);
    std::memcpy(slices, kept, sizeof(int64_t) * size_t(range.axis[axis].high - range.axis[axis].low));
}

// Totals come first, then the lower part grows by one slice per cut and the upper part is what
// remains. With lo = 4, hi = 8 and slices 1, 2, 3, 4 the totals are 10 and 60; cut 5 gives {1, 4,
// 9, 56} and cut 6 gives {3, 14, 7, 46}.
void CumulativeHistogram::candidateSums(int axis, const CellRange& range, PartSums* parts) const {
    const int lo = range.axis[axis].low, hi = range.axis[axis].high;
    // A cut needs low < i < high − 1, hence at least three slices; otherwise parts is left
    // untouched.
    if (hi - lo < 3) return;  // no cut
    const int64_t* slices = profile(axis, range);
    int64_t totalCount = 0, totalSum = 0;
    for (int i = lo; i < hi; ++i) {
        totalCount += slices[i - lo];
        totalSum += int64_t(i) * slices[i - lo];
    }
    int64_t lowerCount = 0, lowerSum = 0;
    for (int i = lo + 1; i < hi - 1; ++i) {
        lowerCount += slices[i - 1 - lo];
        lowerSum += int64_t(i - 1) * slices[i - 1 - lo];
        parts[i - (lo + 1)] = {lowerCount, lowerSum, totalCount - lowerCount,
                               totalSum - lowerSum};
    }
}
