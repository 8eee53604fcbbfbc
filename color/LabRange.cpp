#include "color/LabRange.h"

#include <cmath>

#include "color/Conditioning.h"

LabRange labRange;

namespace {

constexpr float zeroSpanWidening = 0.00001f;
constexpr float spanWidening = 1.00001f;

void include(float value, float& max, float& min) {
    if (value > max) max = value;
    if (value < min) min = value;
}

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

void resetLabRange() {
    labRange.Lmax = labRange.amax = labRange.bmax = 0.0f;
    labRange.Lmin = labRange.amin = labRange.bmin = 100.0f;
}

void includeInLabRange(float L, float a, float b) { includeInRange(&labRange, L, a, b); }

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

void mergeIntoLabRange(const LabRange& part) {
    auto merge = [](float partMax, float partMin, float& max, float& min) {
        if (partMax > max) max = partMax;
        if (partMin < min) min = partMin;
    };
    merge(part.Lmax, part.Lmin, labRange.Lmax, labRange.Lmin);
    merge(part.amax, part.amin, labRange.amax, labRange.amin);
    merge(part.bmax, part.bmin, labRange.bmax, labRange.bmin);
}

void finishLabRange() {
    labRange.Lspan = closeAxis(labRange.Lmax, labRange.Lmin);
    labRange.aspan = closeAxis(labRange.amax, labRange.amin);
    labRange.bspan = closeAxis(labRange.bmax, labRange.bmin);
}

CellCoordinates cellOf(float L, float a, float b) {
    return {cellIndexOf(L, labRange.Lmin, cellsL - 1, labRange.Lspan),
            cellIndexOf(a, labRange.amin, cellsA - 1, labRange.aspan),
            cellIndexOf(b, labRange.bmin, cellsB - 1, labRange.bspan)};
}
