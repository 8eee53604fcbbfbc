#include "palette/CumulativeHistogram.h"

#include "plugin/Memory.h"

CumulativeHistogram::CumulativeHistogram(PluginState* state, ColorHistogram histogram)
    : state_(state), tables_(nullptr) {
    tables_ = static_cast<Corner*>(
        allocateClearedArray(state, cornersL * cornersA * cornersB, sizeof(Corner)));
    if (tables_ == nullptr) return;
    const int32_t* cells = cellsOf(histogram);
    for (int L = 1; L < cornersL; ++L)
        for (int a = 1; a < cornersA; ++a)
            for (int b = 1; b < cornersB; ++b) {
                int64_t c = cells[flatCellIndex(L - 1, a - 1, b - 1)];
                Corner& corner = tables_[(L * cornersA + a) * cornersB + b];
                const Corner* parts[7] = {&at(L - 1, a, b),         &at(L, a - 1, b),
                                          &at(L, a, b - 1),         &at(L - 1, a - 1, b),
                                          &at(L - 1, a, b - 1),     &at(L, a - 1, b - 1),
                                          &at(L - 1, a - 1, b - 1)};
                static const int signs[7] = {1, 1, 1, -1, -1, -1, 1};
                corner.count = c;
                corner.sum[0] = (L - 1) * c;
                corner.sum[1] = (a - 1) * c;
                corner.sum[2] = (b - 1) * c;
                for (int p = 0; p < 7; ++p) {
                    corner.count += signs[p] * parts[p]->count;
                    for (int axis = 0; axis < 3; ++axis)
                        corner.sum[axis] += signs[p] * parts[p]->sum[axis];
                }
            }
}

CumulativeHistogram::~CumulativeHistogram() { releaseBuffer(state_, tables_); }

template <typename Field>
int64_t CumulativeHistogram::boxTotal(const CellRange& range, Field field) const {
    int L0 = range.axis[0].low, L1 = range.axis[0].high;
    int a0 = range.axis[1].low, a1 = range.axis[1].high;
    int b0 = range.axis[2].low, b1 = range.axis[2].high;
    if (L1 <= L0 || a1 <= a0 || b1 <= b0) return 0;
    return field(at(L1, a1, b1)) - field(at(L0, a1, b1)) - field(at(L1, a0, b1)) -
           field(at(L1, a1, b0)) + field(at(L0, a0, b1)) + field(at(L0, a1, b0)) +
           field(at(L1, a0, b0)) - field(at(L0, a0, b0));
}

int64_t CumulativeHistogram::count(const CellRange& range) const {
    return boxTotal(range, [](const Corner& corner) { return corner.count; });
}

int64_t CumulativeHistogram::indexSum(int axis, const CellRange& range) const {
    return boxTotal(range, [axis](const Corner& corner) { return corner.sum[axis]; });
}

int64_t CumulativeHistogram::sliceCount(int axis, int index, const CellRange& range) const {
    CellRange slice = range;
    slice.axis[axis] = {uint8_t(index), uint8_t(index + 1)};
    return count(slice);
}
