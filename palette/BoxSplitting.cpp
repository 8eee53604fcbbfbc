#include "palette/BoxSplitting.h"

#include "palette/PaletteServices.h"

namespace {

constexpr int stallLimit = 10;
constexpr int progressPercent = 40;

}  // namespace

int comparePriority(const ColorBox& x, const ColorBox& y) {
    if (x.priority > y.priority) return 1;
    if (x.priority < y.priority) return -1;
    return 0;
}

int batchSize(int colorCount) {
    if (colorCount >= 128) return 32;
    if (colorCount >= 64) return 16;
    return 4;
}

uint8_t splitPosition(const CellStatistics& stats, int axis, const CellRange& range, double N) {
    const int lo = range.axis[axis].low, hi = range.axis[axis].high;
    PartSums parts[cellsL];
    stats.candidateSums(axis, range, parts);
    const double r = float(1.0 / N);
    float best = 0.0f;  // held as a float: holding it wider moves the cuts
    int pos = lo + 1;
    for (int i = lo + 1; i < hi - 1; ++i) {
        const PartSums& part = parts[i - (lo + 1)];
        const double c1 = double(part.lowerCount), c2 = double(part.upperCount);
        const double m1 = float(meanOfSum(part.lowerSum, part.lowerCount));
        const double m2 = meanOfSum(part.upperSum, part.upperCount);
        const double v = c1 * c2 * r * r * r * r * (m1 - m2) * (m1 - m2);
        if (v > best) {
            best = float(v);
            pos = i;
        }
    }
    return uint8_t(pos);
}

int splitBatch(const CellStatistics& stats, int colorCount, int n, int K, double N,
               ColorBox* boxes) {
    int limit = K;
    if (n < limit) limit = n;
    if (n + limit > colorCount) limit = colorCount - n;
    const double refreshDivisor = float(N);
    int l = n;
    for (int k = 0; k < n && l < n + limit; ++k) {
        ColorBox& box = boxes[k];
        if (!(box.priority > 0)) continue;
        const int axis = box.axis;
        const uint32_t c0 = box.count;
        const uint8_t h0 = box.range.axis[axis].high;
        const uint8_t s = splitPosition(stats, axis, box.range, N);
        box.range.axis[axis].high = s;
        const int32_t c = rangeCount(stats, box.range);
        if (c == 0) {
            box.count = c0;
            box.range.axis[axis].low = s;
            box.range.axis[axis].high = h0;
        } else {
            box.count = uint32_t(c);
        }
        refreshBox(stats, &box, refreshDivisor);
        if (c0 > box.count) {
            ColorBox& upper = boxes[l];
            upper = box;
            upper.count = c0 - box.count;
            upper.range.axis[axis].low = s;
            upper.range.axis[axis].high = h0;
            refreshBox(stats, &upper, refreshDivisor);
            ++l;
        }
    }
    return l;
}

int initialPartition(const CellStatistics& stats, int initialStep, double N, ColorBox* boxes) {
    const int F = cellsL / initialStep, E = cellsA / initialStep;
    int n = 0;
    for (int lowL = 0; lowL < cellsL; lowL += F)
        for (int lowA = 0; lowA < cellsA; lowA += E)
            for (int lowB = 0; lowB < cellsB; lowB += E) {
                CellRange range = {{{uint8_t(lowL), uint8_t(lowL + F)},
                                    {uint8_t(lowA), uint8_t(lowA + E)},
                                    {uint8_t(lowB), uint8_t(lowB + E)}}};
                int32_t c = rangeCount(stats, range);
                if (c == 0) continue;
                ColorBox& box = boxes[n++];
                box.range = range;
                box.count = uint32_t(c);
                refreshBox(stats, &box, N);
            }
    return n;
}

int splitBoxes(PaletteServices& services, const CellStatistics& stats, int colorCount, int initialStep,
               double N, ColorBox* boxes) {
    int n = initialPartition(stats, initialStep, N, boxes);
    services.progressSpan(progressPercent, colorCount, colorCount);
    const int K = batchSize(colorCount);
    int stalls = 0;
    while (n > 0 && n < colorCount && stalls < stallLimit) {
        services.progressTick(colorCount - colorCount / n);
        sortBoxes(n, boxes, comparePriority);
        int m = splitBatch(stats, colorCount, n, K, N, boxes);
        if (m == n) {
            ++stalls;
        } else {
            n = m;
            stalls = 0;
        }
    }
    services.progressSpanEnd();
    return n;
}
