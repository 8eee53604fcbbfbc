/*
 * Tracks the smallest and largest L, a and b of an image and turns a colour into its grid cell. A
 * range is started, widened by single colours or by merging partial ranges, and then finished,
 * which computes the spans. cellOf reads those spans, so it has to come after finishLabRange.
 */
#include "color/LabRange.h"

#include <cmath>

#include "color/Conditioning.h"

namespace {

constexpr float zeroSpanWidening = 0.00001f;
constexpr float spanWidening = 1.00001f;

// Two separate tests, not an else: the first value, say 50, must replace both the starting maximum
// 0 and the starting minimum 100.
void include(float value, float& max, float& min) {
    if (value > max) max = value;
    if (value < min) min = value;
}

// Keeps an axis with a single value from having span 0 by raising its maximum slightly: 50 becomes
// about 50.0005. At 0 the factor would change nothing, so 0.00001 is added instead.
float closeAxis(float& max, float min) {
    if (max == min) {
        if (max == 0)
            max = float(double(max) + double(zeroSpanWidening));
        else
            max = float(double(max) * double(spanWidening));
    }
    return float(double(max) - double(min));
}

}  // namespace

LabRange startedLabRange() {
    LabRange range{};
    range.Lmax = range.amax = range.bmax = 0.0f;
    range.Lmin = range.amin = range.bmin = 100.0f;
    return range;
}

void includeInRange(LabRange* range, float L, float a, float b) {
    include(L, range->Lmax, range->Lmin);
    include(a, range->amax, range->amin);
    include(b, range->bmax, range->bmin);
}

// A part that is still in its started state changes nothing here, as its maximum 0 and minimum 100
// are where this range began too.
void mergeIntoRange(LabRange* range, const LabRange& part) {
    auto merge = [](float partMax, float partMin, float& max, float& min) {
        if (partMax > max) max = partMax;
        if (partMin < min) min = partMin;
    };
    merge(part.Lmax, part.Lmin, range->Lmax, range->Lmin);
    merge(part.amax, part.amin, range->amax, range->amin);
    merge(part.bmax, part.bmin, range->bmax, range->bmin);
}

void finishLabRange(LabRange* range) {
    range->Lspan = closeAxis(range->Lmax, range->Lmin);
    range->aspan = closeAxis(range->amax, range->amin);
    range->bspan = closeAxis(range->bmax, range->bmin);
}

CellCoordinates cellOf(const LabRange& range, float L, float a, float b) {
    return {cellIndexOf(L, range.Lmin, cellsL - 1, range.Lspan),
            cellIndexOf(a, range.amin, cellsA - 1, range.aspan),
            cellIndexOf(b, range.bmin, cellsB - 1, range.bspan)};
}
