/*
 * Splits boxes in rounds inside one array handed in by the caller. splitBoxes seeds it through
 * initialPartition, then repeats sortBoxes and splitBatch; the sort must come first, because
 * splitBatch works from index 0 on. splitBatch takes each cut from splitPosition, shrinks the box
 * in place and appends any other occupied part behind the existing boxes, so a new box waits for
 * the next round. refreshBox must follow each change of range or count, since later sorts and cuts
 * read the priority and axis it stores.
 */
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

uint8_t splitPosition(const CellStatistics& stats, int axis, const CellRange& range,
                      double pixelCount) {
    const int lo = range.axis[axis].low, hi = range.axis[axis].high;
    PartSums parts[cellsL];
    stats.candidateSums(axis, range, parts);
    const double inverse = float(1.0 / pixelCount);
    float best = 0.0f;  // held as a float: holding it wider moves the cuts
    // Stands when no cut scores above zero or the range is too narrow to offer one: bounds 4 and 6
    // give 5.
    int position = lo + 1;
    for (int i = lo + 1; i < hi - 1; ++i) {
        const PartSums& part = parts[i - (lo + 1)];
        const double c1 = double(part.lowerCount), c2 = double(part.upperCount);
        // Only m1 is rounded to float; rounding m2 as well can change v and so the chosen cut.
        const double m1 = float(meanOfSum(part.lowerSum, part.lowerCount));
        const double m2 = meanOfSum(part.upperSum, part.upperCount);
        // Counts 3 and 1 with means 4 and 8 give 3 * 1 * 16 = 48 before scaling; an empty part
        // gives 0 and cannot win.
        const double v = c1 * c2 * inverse * inverse * inverse * inverse * (m1 - m2) * (m1 - m2);
        if (v > best) {
            best = float(v);
            position = i;
        }
    }
    return uint8_t(position);
}

int splitBatch(const CellStatistics& stats, int colorCount, int boxCount, int batch,
               double pixelCount, ColorBox* boxes) {
    int limit = batch;
    if (boxCount < limit) limit = boxCount;
    // With 100 colours, 90 boxes and a batch of 16, the limit becomes 10.
    if (boxCount + limit > colorCount) limit = colorCount - boxCount;
    const double refreshDivisor = float(pixelCount);
    int next = boxCount;  // where the next upper part goes
    for (int k = 0; k < boxCount && next < boxCount + limit; ++k) {
        ColorBox& box = boxes[k];
        if (!(box.priority > 0)) continue;
        const int axis = box.axis;
        const uint32_t countBefore = box.count;
        const uint8_t highBefore = box.range.axis[axis].high;
        const uint8_t cut = splitPosition(stats, axis, box.range, pixelCount);
        box.range.axis[axis].high = cut;
        const int32_t lowerCount = rangeCount(stats, box.range);
        // All pixels lie at or above the cut, so the box keeps its count and becomes the upper
        // part; no box is added, but its range has shrunk.
        if (lowerCount == 0) {
            box.count = countBefore;
            box.range.axis[axis].low = cut;
            box.range.axis[axis].high = highBefore;
        } else {
            box.count = uint32_t(lowerCount);
        }
        refreshBox(stats, &box, refreshDivisor);
        if (countBefore > box.count) {
            ColorBox& upper = boxes[next];
            upper = box;
            upper.count = countBefore - box.count;
            // Uses the saved axis, because refreshBox may already have given the box, and thus
            // this copy, another one.
            upper.range.axis[axis].low = cut;
            upper.range.axis[axis].high = highBefore;
            refreshBox(stats, &upper, refreshDivisor);
            ++next;
        }
    }
    return next;
}

int initialPartition(const CellStatistics& stats, int initialStep, double pixelCount,
                     ColorBox* boxes) {
    // The widths must divide the cell counts evenly, or the last ranges run past the end; a step
    // above a cell count gives width 0 and an endless loop.
    const int widthL = cellsL / initialStep, widthAB = cellsA / initialStep;
    int boxCount = 0;
    for (int lowL = 0; lowL < cellsL; lowL += widthL)
        for (int lowA = 0; lowA < cellsA; lowA += widthAB)
            for (int lowB = 0; lowB < cellsB; lowB += widthAB) {
                CellRange range = {{{uint8_t(lowL), uint8_t(lowL + widthL)},
                                    {uint8_t(lowA), uint8_t(lowA + widthAB)},
                                    {uint8_t(lowB), uint8_t(lowB + widthAB)}}};
                int32_t count = rangeCount(stats, range);
                if (count == 0) continue;
                ColorBox& box = boxes[boxCount++];
                box.range = range;
                box.count = uint32_t(count);
                refreshBox(stats, &box, pixelCount);
            }
    return boxCount;
}

int splitBoxes(PaletteServices& services, const CellStatistics& stats, int colorCount,
               int initialStep, double pixelCount, ColorBox* boxes) {
    int boxCount = initialPartition(stats, initialStep, pixelCount, boxes);
    services.progressSpan(progressPercent, colorCount, colorCount);
    const int batch = batchSize(colorCount);
    int stalls = 0;
    while (boxCount > 0 && boxCount < colorCount && stalls < stallLimit) {
        services.progressTick(colorCount - colorCount / boxCount);
        sortBoxes(boxCount, boxes, comparePriority);
        int after = splitBatch(stats, colorCount, boxCount, batch, pixelCount, boxes);
        // A round without a new box may still have narrowed ranges, so another try can succeed.
        if (after == boxCount) {
            ++stalls;
        } else {
            boxCount = after;
            stalls = 0;
        }
    }
    services.progressSpanEnd();
    return boxCount;
}
