// The image's extent in Lab, axis by axis, over which the 128 × 32 × 32 cell
// grid is stretched. Pass 1 fills the run's range, closes it at its end, and
// from then on `cellOf` maps any Lab value to cell coordinates in it (outside
// 0–127 / 0–31 for values outside the range; the caller tests the bounds).
#pragma once

#include <cmath>
#include <cstdint>

#include "color/CellGrid.h"
#include "color/LabTransforms.h"

struct LabRange {
    float Lmax, amax, bmax;     // largest value seen; start 0
    float Lmin, amin, bmin;     // smallest value seen; start 100
    float Lspan, aspan, bspan;  // max − min once closed
};

struct CellCoordinates {
    int Lq;  // 0–127 inside the range
    int aq;  // 0–31 inside the range
    int bq;  // 0–31 inside the range
};

// A coordinate that lies outside every table (used when the quotient is not
// representable, so that no out-of-range value reaches an integer conversion).
constexpr int outsideCell = -1;

// A range before its first value: maxima 0, minima 100.
LabRange startedLabRange();
void includeInRange(LabRange* range, float L, float a, float b);
// Parts of the picture kept apart merged into `range`: parts merged in
// picture order give, to the bit, the range of including their values one by
// one (the comparisons are strict, so among equal values, +0 and −0, the
// first one stays, as it does one by one).
void mergeIntoRange(LabRange* range, const LabRange& part);
// Closes the range: the spans, an empty axis widened first.
void finishLabRange(LabRange* range);
// The cell of (L, a, b) in the closed `range`.
CellCoordinates cellOf(const LabRange& range, float L, float a, float b);

// One axis of cellOf: (value − min) × steps / span, multiplied before dividing,
// truncated toward zero; outsideCell when no integer holds it.
inline int cellIndexOf(float value, float min, double steps, float span) {
    const double q = (double(value) - min) * steps / span;
    if (!(q > -2147483648.0 && q < 2147483648.0)) return outsideCell;
    return int(q);
}

inline bool insideCellTable(const CellCoordinates& cell) {
    return cell.Lq >= 0 && cell.Lq < cellsL && cell.aq >= 0 && cell.aq < cellsA && cell.bq >= 0 &&
           cell.bq < cellsB;
}

// cellOf for a closed range, made fast for the output pass: each quotient is
// first taken through one product with steps / span, which lies within a few
// units in the last place of cellOf's quotient; only when that lands near a
// whole number (where the two could truncate differently) or far outside the
// grid is cellOf's exact division taken. The cells are cellOf's in every case.
class CellFinder {
public:
    explicit CellFinder(const LabRange& range)
        : axes_{Axis(range.Lmin, cellsL - 1, range.Lspan), Axis(range.amin, cellsA - 1, range.aspan),
                Axis(range.bmin, cellsB - 1, range.bspan)} {}

    CellCoordinates operator()(float L, float a, float b) const {
        return {axes_[0].index(L), axes_[1].index(a), axes_[2].index(b)};
    }

private:
    struct Axis {
        float min, span;
        int steps;
        double scale;

        Axis(float minimum, int cells, float width)
            : min(minimum), span(width), steps(cells), scale(double(cells) / double(width)) {}

        int index(float value) const {
            const double quick = (double(value) - min) * scale;
            if (std::fabs(quick) < 1e6) {
                // Far more than the quotients' difference (below 1e-9 here):
                // truncation is constant between two values that truncate alike.
                constexpr double margin = 1e-8;
                const int low = int(quick - margin), high = int(quick + margin);
                if (low == high) return low;
            }
            return cellIndexOf(value, min, steps, span);
        }
    };
    Axis axes_[3];
};
